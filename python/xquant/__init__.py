"""Standardless quantitative X-ray microanalysis over NumPy arrays.

The four computations of the xquant suite (``zafquant``, ``semiquant``, ``microquant``, ``thinfilm``),
called in memory: :func:`quantify` turns line intensities of any shape into weight fractions exactly as
``xquant map`` does, :func:`quantify_file` quantifies a measurement file or a spectrum as ``xquant METHOD
--format json`` does, :func:`atomic_percent` and :func:`oxide_percent` derive the per cents of weight fractions,
:func:`extract` fits net line intensities to spectra and :func:`read_emsa` reads EMSA/MSA files.
``xquant.hyperspy`` quantifies HyperSpy EDS signals, ``xquant.dask`` Dask arrays.

Every fault of the input raises :class:`AnalysisError` with the library's message.
"""

import dataclasses
import json
import numbers

try:
    import numpy as np
except ImportError:  # the package imports without NumPy; its functions then say what they need
    np = None

from . import _xquant
from ._xquant import AnalysisError

__all__ = [
    "AnalysisError",
    "Detector",
    "Element",
    "Extraction",
    "METHODS",
    "Result",
    "Spectrum",
    "atomic_percent",
    "extract",
    "oxide_percent",
    "quantify",
    "quantify_file",
    "read_emsa",
]

#: The methods, by the names of their programs.
METHODS = tuple(_xquant.methods())

AnalysisError.__doc__ = """An input the library cannot quantify; the message is the library's own.

A subclass of ValueError."""


@dataclasses.dataclass(frozen=True)
class Detector:
    """The absorbing layers of the X-ray detector, as spt.dat holds them.

    ``window_um``: outer window (micrometres), ``gold_um``: metal contact layer (micrometres),
    ``dead_layer_um``: inactive layer of the crystal (micrometres), ``crystal_cm``: active crystal
    (centimetres).
    """

    window_um: float
    gold_um: float
    dead_layer_um: float
    crystal_cm: float


_DETECTOR_FIELDS = ("window_um", "gold_um", "dead_layer_um", "crystal_cm")


def _detector_layers(detector):
    """The four layer thicknesses of a dict, dataclass or object with the fields of Detector."""
    if detector is None:
        return None
    if dataclasses.is_dataclass(detector) and not isinstance(detector, type):
        detector = dataclasses.asdict(detector)
    if isinstance(detector, dict):
        unknown = sorted(set(detector) - set(_DETECTOR_FIELDS))
        missing = [name for name in _DETECTOR_FIELDS if name not in detector]
        if unknown or missing:
            raise AnalysisError(
                "detector takes window_um, gold_um, dead_layer_um and crystal_cm"
                + (f"; missing: {', '.join(missing)}" if missing else "")
                + (f"; unknown: {', '.join(map(str, unknown))}" if unknown else "")
            )
        values = [detector[name] for name in _DETECTOR_FIELDS]
    else:
        try:
            values = [getattr(detector, name) for name in _DETECTOR_FIELDS]
        except AttributeError:
            raise AnalysisError(
                "detector is a dict or dataclass of window_um, gold_um, dead_layer_um and crystal_cm"
            ) from None
    return [_number(value, name) for name, value in zip(_DETECTOR_FIELDS, values)]


def _shown(value):
    """A value as a message shows it: its repr, cut as the library cuts a long text."""
    return _xquant.shown_excerpt(repr(value) if not isinstance(value, str) else value)


def _number(value, name):
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise AnalysisError(f"{name} must be a number, not {_shown(value)}")
    return float(value)


def _line_list(lines):
    """Lines as a list of SYMBOL:LINE texts, from a list or a comma-separated text."""
    if isinstance(lines, str):
        lines = lines.split(",")
    try:
        lines = list(lines)
    except TypeError:
        raise AnalysisError("lines is a list of SYMBOL:LINE texts, such as ['SI:K', 'FE:K']") from None
    for line in lines:
        if not isinstance(line, str):
            raise AnalysisError(f"a line is a text such as 'FE:K', not {_shown(line)}")
    return [line.strip() for line in lines]


def _value_array(values, name):
    """A C-ordered float32 or float64 array of the values (float32 stays float32, other real types
    become float64 and are rounded to float32 as xquant map rounds a float64 map)."""
    if np is None:
        raise ImportError("xquant needs NumPy (Debian python3-numpy; the interpreter /usr/bin/python3 has it)")
    array = np.asarray(values)
    if array.dtype != np.float32:
        if not (np.issubdtype(array.dtype, np.floating) or np.issubdtype(array.dtype, np.integer)
                or array.dtype == np.bool_):
            raise AnalysisError(f"{name} must hold real numbers (float32 or float64), not {array.dtype}")
        array = array.astype(np.float64, copy=False)
    if not array.dtype.isnative:
        array = array.astype(array.dtype.newbyteorder("="))
    # (ascontiguousarray would make a 0-d array 1-d, hiding that it has no axis of lines)
    return array if array.flags.c_contiguous else np.ascontiguousarray(array)


def quantify(method, lines, intensities, *, voltage_kv, takeoff_deg, tilt_deg=0.0, detector=None,
             spectrometer=None, kratios=False, threads=None, out=None):
    """Weight fractions of every pixel of a map of line intensities, exactly as ``xquant map`` writes them.

    Parameters
    ----------
    method : str
        ``"zafquant"``, ``"semiquant"``, ``"microquant"`` or ``"thinfilm"``.
    lines : list of str
        The line of each value along the last axis, ``["SI:K", "FE:K", "AU:L"]`` (upper-cased).
    intensities : array_like
        Measured line intensities (counts or count rates), any shape whose last axis holds the lines:
        one pixel ``(n,)``, a line scan ``(x, n)``, a map ``(y, x, n)`` and more. float32 is used as it
        is; float64 (and integers) are rounded to float32 as ``xquant map`` rounds a float64 map.
        With ``kratios=True`` the values are k-ratios against pure-element standards.
    voltage_kv : float
        Accelerating voltage in kV.
    takeoff_deg : float
        X-ray take-off angle in degrees.
    tilt_deg : float, optional
        Specimen tilt in degrees.
    detector : dict or Detector, optional
        The detector layers ``window_um``, ``gold_um``, ``dead_layer_um`` (micrometres) and
        ``crystal_cm`` (centimetres); required by zafquant, semiquant and thinfilm unless ``kratios``.
    spectrometer : str, optional
        ``"eds"`` or ``"wds"``; required by microquant and only by it.
    kratios : bool, optional
        The values are measured k-ratios (zafquant and microquant); the fractions are then not forced
        to add up to 1.
    threads : int, optional
        Threads to compute on (1 to 1024); all cores by default. The result does not depend on it.
    out : numpy.ndarray, optional
        A writeable C-ordered float32 array of the shape of ``intensities`` (not sharing its memory) to
        write the fractions into, for example reused over many maps; it is returned.

    Returns
    -------
    numpy.ndarray
        float32 weight fractions in the shape of ``intensities``; NaN in every line of a pixel without a
        value (all intensities 0, one negative or not finite, or refused by the method).

    Raises
    ------
    AnalysisError
        Lines, conditions, detector or array the method cannot quantify, with the library's message.

    The Python lock is released while the pixels are computed.
    """
    line_list = _line_list(lines)
    array = _value_array(intensities, "intensities")
    if out is not None:
        if not isinstance(out, np.ndarray) or out.dtype != np.float32 or not out.dtype.isnative \
                or not out.flags.c_contiguous or not out.flags.writeable or out.shape != array.shape:
            raise AnalysisError(f"out must be a writeable C-ordered float32 array of shape {array.shape}")
        if np.may_share_memory(out, array):
            raise AnalysisError("out must not share memory with the intensities")
    fractions, _ = _xquant.quantify_array(
        str(method), line_list, array,
        voltage_kv=_number(voltage_kv, "voltage_kv"),
        takeoff_deg=_number(takeoff_deg, "takeoff_deg"),
        tilt_deg=_number(tilt_deg, "tilt_deg"),
        detector=_detector_layers(detector),
        spectrometer=None if spectrometer is None else str(spectrometer),
        kratios=bool(kratios),
        threads=_threads(threads),
        out=out,
    )
    return fractions


def _whole_number(value, name, lowest=None, highest=None):
    if isinstance(value, bool) or not isinstance(value, numbers.Integral):
        raise AnalysisError(f"{name} must be a whole number, not {_shown(value)}")
    value = int(value)
    if (lowest is not None and value < lowest) or (highest is not None and value > highest):
        raise AnalysisError(f"{name} is a whole number from {lowest} to {highest}, not {value}")
    return value


def _threads(threads):
    """None (all cores) or a thread count the library takes."""
    return None if threads is None else _whole_number(threads, "threads", 1, 1024)


def _ratio_map(ratios):
    if ratios is None:
        return {}
    if not isinstance(ratios, dict):
        raise AnalysisError("ratios is a dict of oxygen atoms per atom by symbol, such as {'FE': 1.5}")
    return {str(symbol).strip().upper(): _number(ratio, f"the oxygen ratio of {symbol}")
            for symbol, ratio in ratios.items()}


def _share_lines(lines):
    """Lines or bare symbols as the per cents take them (the line itself does not matter)."""
    return [line if ":" in line else line + ":K" for line in _line_list(lines)]


def atomic_percent(lines, weight_fractions):
    """Atomic per cents of weight fractions, as the suite's result tables derive them.

    ``lines`` names the element of each value along the last axis (``["SI:K", "FE:K"]`` or
    ``["SI", "FE"]``); ``weight_fractions`` is any array whose last axis holds them, such as the result
    of :func:`quantify`. Returns float32 per cents (adding up to 100 per pixel) in the same shape; NaN
    for a pixel with a NaN fraction or whose per cents cannot be formed.
    """
    atomic, _ = _xquant.shares(_share_lines(lines), _value_array(weight_fractions, "weight_fractions"), {})
    return atomic


def oxide_percent(lines, weight_fractions, ratios=None):
    """Oxide per cents of weight fractions, as ``xquant --oxides`` derives them.

    Each element is taken as its usual oxide (SiO2, Al2O3, FeO ...; N, O, F, Cl, Br, I and the noble
    metals as themselves); ``ratios`` overrides the oxygen atoms per atom by symbol, ``{"FE": 1.5}``.
    ``lines`` and ``weight_fractions`` as for :func:`atomic_percent`. Returns float32 per cents in the
    same shape; NaN where they cannot be formed.
    """
    _, oxide = _xquant.shares(_share_lines(lines), _value_array(weight_fractions, "weight_fractions"),
                              _ratio_map(ratios))
    return oxide


def _snake_to_camel(name):
    head, *rest = name.split("_")
    return head + "".join(part[:1].upper() + part[1:] for part in rest)


class _Record:
    """Fields of a JSON object as attributes, by their JSON names or in snake case."""

    def __init__(self, fields):
        self._fields = fields

    def __getattr__(self, name):
        fields = self.__dict__.get("_fields", {})
        for key in (name, _snake_to_camel(name)):
            if key in fields:
                return fields[key]
        raise AttributeError(f"{type(self).__name__} has no field {name!r}")

    def __dir__(self):
        return sorted(set(super().__dir__()) | set(self._fields))

    def to_dict(self):
        """The fields as the command's JSON holds them."""
        return json.loads(json.dumps(self._fields))


class Element(_Record):
    """One element of a quantified file: ``symbol``, ``line``, ``intensity``, the method's factors,
    ``weightFraction``, ``weightPercent``, ``atomicPercent`` and, as asked, ``oxygenRatio``,
    ``oxidePercent`` and the ``...Sigma`` uncertainties (also as ``weight_percent`` etc.)."""

    def __repr__(self):
        return (f"Element({self._fields.get('symbol')} {self._fields.get('line')}: "
                f"{self._fields.get('weightPercent')} wt%)")


class Result(_Record):
    """One quantified measurement file: the object of ``xquant METHOD --format json`` as attributes
    (``file``, ``method``, ``voltageKv``, ``elements`` and, where the command gives them,
    ``spectrometer``, ``kRatioInput``, ``totalWeightPercent``) and :meth:`to_dict`;
    ``preparation_notes`` the notes the command prints on the file before its result (a spectrum's
    fit: lines chosen, detector, calibration, warnings), not part of the JSON.

    ``result["FE"]`` is the element of that symbol.
    """

    def __init__(self, fields):
        fields = dict(fields)
        self.__dict__["preparation_notes"] = list(fields.pop("preparation_notes", []))
        super().__init__(fields)
        self._elements = [Element(element) for element in fields["elements"]]

    @property
    def elements(self):
        """The elements in the order of the file."""
        return list(self._elements)

    def __getitem__(self, symbol):
        for element in self._elements:
            if element.symbol.upper() == str(symbol).upper():
                return element
        raise KeyError(symbol)

    def __repr__(self):
        method = self._fields.get("method") or self._fields.get("model")
        return f"Result({self._fields.get('file')!r}, {method}: " + ", ".join(
            f"{e.symbol} {e._fields.get('weightPercent')}" for e in self._elements) + " wt%)"


def quantify_file(method, path, *, conditions=None, detector=None, spectrometer=None, kratios=False,
                  oxides=False, ratios=None, uncertainty=False, model=None, mac=None, by_difference=None,
                  normalise=None, lines=None, elements=None, resolution_ev=None, refine=True):
    """Quantifies a measurement file or a spectrum as ``xquant METHOD --format json PATH`` does, by the
    command's own steps for one file with the options as values (no command line is run).

    Parameters
    ----------
    method : str
        ``"zafquant"``, ``"semiquant"``, ``"microquant"`` or ``"thinfilm"``.
    path : str or os.PathLike
        The measurement file (five header lines, then one line per element), or an EMSA/MSA spectrum
        (``.msa``), whose net line intensities are fitted first (then ``lines`` or ``elements``).
    conditions, detector : str or os.PathLike, optional
        The Cond.dat and spt.dat to use; by default those beside the file, found ignoring case.
    spectrometer : str, optional
        ``"eds"`` or ``"wds"``, microquant's spectrometer (required for microquant).
    kratios : bool, optional
        The intensities are k-ratios against pure-element standards (zafquant, microquant).
    oxides : bool, optional
        Add each element's oxygen ratio and oxide per cent from the usual oxides.
    ratios : dict, optional
        Oxygen atoms per atom by symbol, over the usual oxides (implies ``oxides``): ``{"FE": 1.5}``.
    uncertainty : bool, optional
        One-sigma counting uncertainties of the weight and atomic per cents (intensities in counts).
    model : str, optional
        zafquant's matrix correction, ``"legacy"`` (the default) or ``"xpp"``; with ``"xpp"`` also
        ``mac`` (``"heinrich"`` or ``"xraylib"``), ``by_difference`` (the symbol of an element not
        measured) and ``normalise`` (``"none"``, ``"100"`` or a total), as the command's options.
    lines, elements : list of str, optional
        For a spectrum: the line families to fit (``["FE:K", "NI:K"]``), or the elements whose family
        is chosen from the beam energy (``["FE", "NI"]``).
    resolution_ev : float, optional
        For a spectrum without ``#FWHMMNKA``: the resolution at Mn Ka (eV).
    refine : bool, optional
        For a spectrum: refine its calibration once before the fit (the default), as the command does.

    Returns
    -------
    Result
        The command's JSON object for the file, its fields as attributes.

    Raises
    ------
    AnalysisError
        With the command's message when the file cannot be quantified.
    """
    # The command's own steps with the options as values: the form they ask for is chosen as the
    # command chooses it (model="xpp": zafquant's XPP model; lines or elements: a spectrum).
    def text(value):
        return None if value is None else str(value)

    options = dict(conditions=None if conditions is None else _path_text(conditions),
                   detector=None if detector is None else _path_text(detector),
                   spectrometer=text(spectrometer), kratios=bool(kratios), oxides=bool(oxides),
                   ratios=list(_ratio_map(ratios).items()), uncertainty=bool(uncertainty), model=text(model),
                   mac=text(mac), by_difference=text(by_difference), normalise=text(normalise),
                   resolution_ev=None if resolution_ev is None else _number(resolution_ev, "resolution_ev"),
                   lines=None if lines is None else ",".join(_line_list(lines)),
                   elements=None if elements is None else ",".join(_line_list(elements)), refine=bool(refine))
    return Result(_xquant.quantify_file(str(method), _path_text(path), options))


def _path_text(path):
    import os

    try:
        return os.fsdecode(os.fspath(path))
    except TypeError:
        raise AnalysisError(f"a file name is a text or a path, not {_shown(path)}") from None


class Extraction(tuple):
    """Net line intensities of spectra: ``intensities`` (alpha-group net counts) and ``sigmas`` (their
    one-sigma uncertainties), float32 arrays whose last axis holds the lines; unpacks as a pair.
    ``calibration`` is the one fitted at: a dict of ``offset_ev``, ``gain_ev`` and ``fwhm_mnka_ev``."""

    def __new__(cls, intensities, sigmas, calibration=None):
        extraction = super().__new__(cls, (intensities, sigmas))
        extraction.calibration = calibration
        return extraction

    @property
    def intensities(self):
        """Alpha-group net counts (Ka1+Ka2, La1+La2, Ma1+Ma2), NaN for a spectrum without value."""
        return self[0]

    @property
    def sigmas(self):
        """One-sigma uncertainties of the intensities."""
        return self[1]


@dataclasses.dataclass(frozen=True)
class Spectrum:
    """An EMSA/MSA spectrum as :func:`read_emsa` reads it. Energies in eV whatever the file's units;
    the instrument values are None where the file does not give them."""

    title: str
    counts: object  #: numpy float64 array, one value per channel
    offset_ev: float  #: energy of the first channel (eV)
    gain_ev: float  #: channel width (eV)
    beam_kv: object = None  #: BEAMKV (kV)
    takeoff_deg: object = None  #: ELEVANGLE, the X-ray take-off angle (degrees)
    tilt_deg: object = None  #: XTILTSTGE, the specimen tilt (degrees)
    live_time_s: object = None  #: LIVETIME (s)
    real_time_s: object = None  #: REALTIME (s)
    fwhm_mnka_ev: object = None  #: FWHMMNKA, the resolution at Mn Ka (eV)
    probe_current_na: object = None  #: PROBECUR, the probe current (nA)
    y_tilt_deg: object = None  #: YTILTSTGE, the tilt about the stage's y axis (degrees)
    azimuth_deg: object = None  #: AZIMANGLE, the detector's azimuth (degrees)
    solid_angle_sr: object = None  #: SOLIDANGLE, the detector's solid angle (sr)
    detector_type: object = None  #: EDSDET, the detector's type as written (SIBEW, SIUTW, SDD ...)
    window_cm: object = None  #: TBEWIND, beryllium window thickness (cm)
    gold_cm: object = None  #: TAUWIND, gold contact layer (cm)
    dead_layer_cm: object = None  #: TDEADLYR, dead layer (cm)
    crystal_cm: object = None  #: TACTLYR, active crystal (cm)
    aluminium_window_cm: object = None  #: TALWIND, aluminium window layer or coating (cm)
    polymer_window_cm: object = None  #: TPYWIND, polymer window (cm)
    boron_nitride_window_cm: object = None  #: TBNWIND, boron nitride window (cm)
    diamond_window_cm: object = None  #: TDIWIND, diamond window (cm)
    hydrocarbon_window_cm: object = None  #: THCWIND, hydrocarbon window (cm)
    keywords: dict = dataclasses.field(default_factory=dict)  #: every header keyword with its text

    @property
    def energies_ev(self):
        """The energy (eV) of every channel."""
        return self.offset_ev + self.gain_ev * np.arange(len(self.counts), dtype=np.float64)


def read_emsa(path):
    """Reads an EMSA/MSA spectrum file (ISO 22029) as the suite's spectrum reader does.

    Returns a :class:`Spectrum`; a file that breaks the format raises :class:`AnalysisError` naming the
    line and keyword.
    """
    return Spectrum(**_xquant.read_emsa(_path_text(path)))


def extract(spectra, *, offset_ev=None, gain_ev=None, fwhm_mnka_ev=None, lines, beam_kv=None, refine=True,
            threads=None):
    """Net line intensities of spectra by the suite's filter fit: alpha-group net counts and sigmas.

    Parameters
    ----------
    spectra : array_like or Spectrum
        Counts, one spectrum or a spectrum image of any shape whose last axis holds the channels
        (float32, float64, uint16 or uint32 as they are, other types as float64); or a
        :class:`Spectrum` from :func:`read_emsa`, whose calibration and beam energy are then the defaults.
    offset_ev, gain_ev : float
        Energy of the first channel and channel width (eV).
    fwhm_mnka_ev : float
        Detector resolution, the full width at half maximum at Mn Ka (eV).
    lines : list of str
        The line families to fit, ``["FE:K", "PT:L"]``: each is one reference profile of all its lines;
        overlapping families are separated jointly.
    beam_kv : float, optional
        Beam energy (kV): a family whose edge it does not exceed is named in a warning.
    refine : bool, optional
        Refine offset, gain and resolution once on the sum of the spectra before the fit (as
        ``xquant extract`` does unless ``--no-refine``); the calibration fitted at is returned.
    threads : int, optional
        Threads to fit on; all cores by default.

    Returns
    -------
    Extraction
        ``(intensities, sigmas)``, float32 arrays of the spectra's shape with the last axis holding the
        lines; NaN for a spectrum with a count negative or not finite. The fit, prepared once for the
        calibration, weights the channels by the sum of all the spectra, as ``xquant extract`` fits a
        spectrum image (``CUBE.npy INTENSITIES.npy``), whose intensities these are bit for bit.

    A family outside the fitted energies, or not excited by ``beam_kv``, is named in a ``UserWarning``.
    """
    import warnings

    if isinstance(spectra, Spectrum):
        offset_ev = spectra.offset_ev if offset_ev is None else offset_ev
        gain_ev = spectra.gain_ev if gain_ev is None else gain_ev
        fwhm_mnka_ev = spectra.fwhm_mnka_ev if fwhm_mnka_ev is None else fwhm_mnka_ev
        beam_kv = spectra.beam_kv if beam_kv is None else beam_kv
        spectra = spectra.counts
    for name, value in (("offset_ev", offset_ev), ("gain_ev", gain_ev), ("fwhm_mnka_ev", fwhm_mnka_ev)):
        if value is None:
            raise AnalysisError(f"extract needs {name}")
    if np is None:
        raise ImportError("xquant needs NumPy (Debian python3-numpy; the interpreter /usr/bin/python3 has it)")
    array = np.asarray(spectra)
    if array.dtype not in (np.float32, np.float64, np.uint16, np.uint32) or not array.dtype.isnative:
        if not (np.issubdtype(array.dtype, np.floating) or np.issubdtype(array.dtype, np.integer)
                or array.dtype == np.bool_):
            raise AnalysisError(f"spectra must hold real numbers, not {array.dtype}")
        array = array.astype(np.float64)
    if not array.flags.c_contiguous:
        array = np.ascontiguousarray(array)
    intensities, sigmas, messages, _, used = _xquant.extract(
        array, offset_ev=_number(offset_ev, "offset_ev"), gain_ev=_number(gain_ev, "gain_ev"),
        fwhm_mnka_ev=_number(fwhm_mnka_ev, "fwhm_mnka_ev"), lines=_line_list(lines),
        beam_kv=None if beam_kv is None else _number(beam_kv, "beam_kv"), refine=bool(refine),
        threads=_threads(threads))
    for message in messages:
        warnings.warn(message, UserWarning, stacklevel=2)
    return Extraction(intensities, sigmas, dict(zip(("offset_ev", "gain_ev", "fwhm_mnka_ev"), used)))


# The HyperSpy and Dask layers import those packages only when they are used.
from . import dask, hyperspy  # noqa: E402,F401


# --- The XPP matrix correction ----------------------------------------------------------------

__all__ += ["mass_absorption", "xpp_predict", "xpp_quantify"]


def _fraction_pairs(fractions, name):
    """(symbol, value) pairs of a dict, in its order."""
    if not isinstance(fractions, dict):
        raise AnalysisError(f"{name} is a dict of values by symbol, such as {{'FE': 0.6, 'NI': 0.4}}")
    return [(str(symbol).strip(), _number(value, f"{name}: the value of {symbol}"))
            for symbol, value in fractions.items()]


def _standard_list(standards, lines):
    if standards is None:
        return None
    standards = list(standards)
    if len(standards) != len(lines):
        raise AnalysisError("standards holds one composition (or None) per line")
    return [None if s is None else _fraction_pairs(s, "a standard") for s in standards]


def xpp_quantify(lines, kratios, *, voltage_kv, takeoff_deg, mac="heinrich", by_difference=None,
                 oxygen_ratios=None, standards=None):
    """The composition of measured k-ratios by the XPP model (Pouchou & Pichoir 1991, Reed fluorescence).

    Parameters
    ----------
    lines : list of str
        The measured lines, one per element: ``["FE:K", "CU:LA", "AU:MB"]`` (alpha when no a or b).
    kratios : sequence of float
        The measured k-ratio of each line against its standard.
    voltage_kv, takeoff_deg : float
        Beam energy (keV) and X-ray take-off angle (degrees); the beam at normal incidence.
    mac : str, optional
        ``"heinrich"`` (Heinrich 1986 with Pouchou & Pichoir's 1991 values, the default) or ``"xraylib"``.
    by_difference : str, optional
        An element not measured, its mass fraction 1 minus all the others.
    oxygen_ratios : dict, optional
        Oxygen atoms per atom by symbol, ``{"SI": 2, "MG": 1}``: oxygen by stoichiometry is then part of
        the specimen at every step of the iteration.
    standards : list, optional
        Each line's standard as a dict of mass fractions by symbol, or None for the pure element.

    Returns
    -------
    dict
        ``elements`` (symbol, origin ``measured``/``difference``/``stoichiometry``, and for measured ones
        line, kRatio, zFactor, aFactor, fFactor; massFraction), ``analyticalTotal``, ``iterations``.
    """
    line_list = _line_list(lines)
    return _xquant.xpp_quantify(
        line_list, [_number(k, "a k-ratio") for k in kratios],
        voltage_kv=_number(voltage_kv, "voltage_kv"), takeoff_deg=_number(takeoff_deg, "takeoff_deg"),
        mac=str(mac), by_difference=None if by_difference is None else str(by_difference),
        oxygen_ratios=[] if oxygen_ratios is None else _fraction_pairs(oxygen_ratios, "oxygen_ratios"),
        standards=_standard_list(standards, line_list))


def xpp_predict(composition, lines, *, voltage_kv, takeoff_deg, mac="heinrich", standards=None):
    """The k-ratios the XPP model predicts for a specimen of known composition.

    ``composition`` is a dict of mass fractions by symbol (``{"FE": 0.6, "NI": 0.4}``); the other
    arguments as for :func:`xpp_quantify`. Returns one dict per line: symbol, line, kRatio, zFactor,
    aFactor, fFactor (k = C Z A F, the factors of the specimen against the standard).
    """
    line_list = _line_list(lines)
    return _xquant.xpp_predict(
        _fraction_pairs(composition, "composition"), line_list,
        voltage_kv=_number(voltage_kv, "voltage_kv"), takeoff_deg=_number(takeoff_deg, "takeoff_deg"),
        mac=str(mac), standards=_standard_list(standards, line_list))


def mass_absorption(line, absorber, mac="heinrich"):
    """The mass absorption coefficient (cm2/g) of a line (``"FE:K"``) in an absorber (``"NI"``) and its
    source, as ``xquant mac`` prints it: ``(92.47..., "Heinrich 1986")``."""
    return _xquant.mass_absorption(str(line), str(absorber), str(mac))


# --- Spectra against measured standards ----------------------------------------------------------

__all__ += ["Standard", "SpectrumResult", "SpectrumImageResult", "quantify_spectrum", "quantify_spectrum_image"]


class Standard:
    """A measured standard: its EMSA spectrum (``path``, or several paths of one standard whose spectra
    are summed; for a thin film, one spectrum per detector) and its ``material``, a formula
    (``"SiO2"``) or mass fractions (``"O:0.4276,MG:0.1166"``); None for the pure element. ``line`` names
    the family measured (``"K"``, ``"L"`` or ``"M"``); by default it is chosen from the beam energy.
    ``mass_thickness_ug_cm2``: a thin standard's mass thickness (ug/cm2), for the zeta-factor method."""

    def __init__(self, path, material=None, *, line=None, mass_thickness_ug_cm2=None):
        paths = [path] if isinstance(path, (str, bytes)) or hasattr(path, "__fspath__") else list(path)
        if not paths:
            raise AnalysisError("a standard needs the path of its spectrum")
        self.paths = [_path_text(p) for p in paths]
        if material is not None and not isinstance(material, str):
            raise AnalysisError(f"a standard's material is a formula or mass fractions as text, not {_shown(material)}")
        self.material = material
        if line is not None and str(line).upper() not in ("K", "L", "M"):
            raise AnalysisError(f"a standard's line is K, L or M, not {_shown(line)}")
        self.line = None if line is None else str(line).upper()
        self.mass_thickness_ug_cm2 = (None if mass_thickness_ug_cm2 is None
                                      else _number(mass_thickness_ug_cm2, "a standard's mass thickness"))

    def __repr__(self):
        return f"Standard({'+'.join(self.paths)!r}, {self.material!r})"


def _standards_by_element(standards, example, thin=False):
    """(element[:line], Standard) per standard, from a dict by symbol of Standard objects, paths or
    (path, material) pairs (for thin films also (path, material, ug/cm2) triples)."""
    if not isinstance(standards, dict) or not standards:
        raise AnalysisError("standards is a dict by symbol of standards, such as " + example)
    pairs = []
    for symbol, standard in standards.items():
        if not isinstance(symbol, str):
            raise AnalysisError(f"a standard's element is a symbol such as 'FE', not {_shown(symbol)}")
        if isinstance(standard, tuple) and (len(standard) == 2 or (thin and len(standard) == 3)):
            standard = Standard(standard[0], standard[1],
                                mass_thickness_ug_cm2=standard[2] if len(standard) == 3 else None)
        elif not isinstance(standard, Standard):
            standard = Standard(standard)
        element = symbol.strip().upper()
        if standard.line and ":" not in element:
            element += ":" + standard.line
        pairs.append((element, standard))
    return pairs


def _standard_tuples(standards):
    """(element[:line], paths, material) per measured element."""
    return [(element, standard.paths, standard.material or "") for element, standard in
            _standards_by_element(standards, "{'FE': 'fe.msa', 'SI': xquant.Standard('sio2.msa', 'SiO2')}")]


def _symbols(symbols, name):
    if symbols is None:
        return []
    if isinstance(symbols, str):
        symbols = symbols.split(",")
    try:
        symbols = list(symbols)
    except TypeError:
        raise AnalysisError(f"{name} is a list of element symbols") from None
    if not all(isinstance(s, str) for s in symbols):
        raise AnalysisError(f"{name} is a list of element symbols such as ['FE', 'NI']")
    return [s.strip().upper() for s in symbols]


def _recipe_options(standards, model, strip, by_difference, oxides, ratios, normalise, mac, dose_from_counts,
                    resolution_ev, takeoff_deg):
    if str(model).lower() != "xpp":
        raise AnalysisError("spectra are quantified with the XPP model only: model='xpp'")
    if normalise is not None and not (isinstance(normalise, str) and normalise == "none"):
        normalise = _number(normalise, "normalise")
    else:
        normalise = None
    return dict(
        standards=[] if standards is None else _standard_tuples(standards), strip=_symbols(strip, "strip"),
        by_difference=None if by_difference is None else str(by_difference).strip().upper(),
        oxides=bool(oxides), ratios=_ratio_map(ratios), normalise=normalise, mac=str(mac),
        dose_from_counts=bool(dose_from_counts),
        resolution_ev=None if resolution_ev is None else _number(resolution_ev, "resolution_ev"),
        takeoff_deg=None if takeoff_deg is None else _number(takeoff_deg, "takeoff_deg"))


_HEADER_FIELDS = tuple(field.name for field in dataclasses.fields(Spectrum) if field.name != "counts")
_TEXT_FIELDS = ("title", "detector_type")


def _header(calibration, label):
    """The header of a spectrum, every field of Spectrum but its counts, from a Spectrum or a dict of
    some of them (offset_ev and gain_ev required)."""
    if isinstance(calibration, Spectrum):
        fields = {name: getattr(calibration, name) for name in _HEADER_FIELDS}
    elif isinstance(calibration, dict):
        unknown = sorted(set(calibration) - set(_HEADER_FIELDS) - {"label"}, key=str)
        if unknown:
            raise AnalysisError("a spectrum's header takes " + ", ".join(_HEADER_FIELDS) + "; unknown: "
                                + ", ".join(_shown(name) for name in unknown))
        fields = {name: calibration[name] for name in _HEADER_FIELDS if name in calibration}
    else:
        raise AnalysisError("the calibration is an EMSA file's path, a Spectrum or a dict of "
                            + ", ".join(_HEADER_FIELDS))
    header = {}
    for name, value in fields.items():
        if value is None:
            continue
        if name in _TEXT_FIELDS:
            header[name] = str(value)
        elif name == "keywords":
            header[name] = {str(key): str(text) for key, text in dict(value).items()}
        else:
            header[name] = _number(value, name)
    header["label"] = str(label)
    return header


class SpectrumResult(Result):
    """One spectrum quantified: the object of ``xquant quantify --format json`` as attributes, also in
    snake case; ``result["FE"]`` is an element. Against standards: ``file``, ``beamKv``,
    ``takeOffDeg``, ``dose``, ``reducedChiSquare``, ``elements`` with ``kRatio``, ``kRatioSigma``, the
    factors, ``weightFraction`` and its sigma, ``atomicPercent``; ``totalWeightPercent``,
    ``warnings``. Without standards (``standardless`` true): ``detector``, ``elements`` with
    ``kRatio``, ``efficiency``, ``errorBand`` (the validated relative error band, 95 %) and
    ``weightFractionBand``, the results normalised (``totalWeightPercent`` 100),
    ``analyticalTotalPercent`` when the spectrum gives dose and solid angle, ``notes`` (detector
    chosen, elements found, calibration) and ``warnings``."""


def _spectrum_input(spectrum, calibration):
    """The path, or the counts and header fields, of the spectrum quantify_spectrum is given."""
    if isinstance(spectrum, (str, bytes)) or hasattr(spectrum, "__fspath__"):
        return _path_text(spectrum), None, None
    if isinstance(spectrum, Spectrum):
        calibration = spectrum if calibration is None else calibration
        label = spectrum.title or "the spectrum"
        spectrum = spectrum.counts
    else:
        label = "the spectrum"
    if calibration is None:
        raise AnalysisError("counts need their calibration: a Spectrum or a dict of " + ", ".join(_HEADER_FIELDS))
    counts = _value_array(spectrum, "spectrum").astype(np.float64, copy=False)
    if counts.ndim != 1:
        raise AnalysisError("quantify_spectrum takes one spectrum; a spectrum image goes to quantify_spectrum_image")
    return None, counts.tolist(), _header(calibration, label)


def quantify_spectrum(spectrum, *, standards=None, model="xpp", detector_model=None, elements=None, strip=None,
                      by_difference=None, oxides=False, ratios=None, normalise=None, mac="heinrich",
                      dose_from_counts=False, resolution_ev=None, takeoff_deg=None, calibration=None):
    """Quantifies one spectrum as ``xquant quantify --model xpp`` does, to the bit: against measured
    standards, or without them (standardless).

    Parameters
    ----------
    spectrum : str, os.PathLike, Spectrum or array_like
        The unknown: an EMSA/MSA file, a :class:`Spectrum` from :func:`read_emsa`, or its counts, whose
        header is then ``calibration`` (a Spectrum, or a dict of Spectrum's fields: ``offset_ev`` and
        ``gain_ev`` required, and as the analysis needs them ``beam_kv``, ``takeoff_deg``,
        ``fwhm_mnka_ev``, ``live_time_s``, ``probe_current_na``, ``solid_angle_sr``, the detector's
        ``detector_type`` and layers ...).
    standards : dict, optional
        Per measured element its standard: ``{"FE": "fe.msa", "SI": xquant.Standard("sio2.msa", "SiO2")}``
        (a path, a ``(path, material)`` pair or a :class:`Standard`). None: standardless, each line's
        counts against those the pure element would give, computed from physics and the detector's
        efficiency; normalised to 100 %.
    model : str
        ``"xpp"``, the correction of spectra.
    detector_model : str or os.PathLike, optional
        Standardless only: a built-in detector (``"polymer-si-grid"``, ``"polymer-c-grid"``,
        ``"beryllium-5um"``, ``"beryllium-8um"``, ``"beryllium-12um"``, ``"windowless"``) or a detector
        file (``xquant calibrate-detector`` writes them); by default the spectrum's detector keywords
        when plausible, else ``"polymer-si-grid"`` (the notes say which).
    elements : list of str, optional
        Standardless only: the elements to quantify; by default those whose lines the spectrum shows.
    strip, by_difference, oxides, ratios, normalise, mac, dose_from_counts, resolution_ev, takeoff_deg
        The options of ``xquant quantify`` of the same names (``normalise`` a total in per cent;
        ``normalise`` and ``dose_from_counts`` with standards only).

    Returns
    -------
    SpectrumResult

    Raises
    ------
    AnalysisError
        With the library's message.
    """
    options = _recipe_options(standards, model, strip, by_difference, oxides, ratios, normalise, mac,
                              dose_from_counts, resolution_ev, takeoff_deg)
    if standards is not None and (detector_model is not None or elements is not None):
        raise AnalysisError("detector_model and elements are for the standardless analysis (standards=None); "
                            "with standards every measured element needs its standard")
    options["elements"] = _symbols(elements, "elements")
    options["detector_model"] = None if detector_model is None else _path_text(detector_model)
    path, counts, header = _spectrum_input(spectrum, calibration)
    if standards is None:
        return SpectrumResult(_xquant.quantify_standardless(path, counts, header, options))
    return SpectrumResult(_xquant.quantify_spectrum(path, counts, header, options))


class SpectrumImageResult:
    """Composition maps of a spectrum image. ``weight_fractions`` and ``sigmas``: float32 arrays of the
    image's navigation shape (after binning) with a last axis of ``elements``; ``analytical_total`` and
    ``reduced_chi_square``: float32 arrays of the navigation shape; NaN where a pixel has no value.
    ``summary`` counts the pixels by cause (``with_value``, ``too_few_counts``, ``bad_counts``,
    ``refused``; ``first_refusal`` the first reason). ``maps()`` gives the weight fractions by symbol."""

    def __init__(self, fields):
        self.weight_fractions = fields["weight_fractions"]
        self.sigmas = fields["sigmas"]
        self.analytical_total = fields["analytical_total"]
        self.reduced_chi_square = fields["reduced_chi_square"]
        self.elements = list(fields["elements"])
        self.summary = dict(fields["summary"])
        self.mean_spectrum = np.asarray(fields["mean_spectrum"])

    def maps(self):
        """The weight-fraction map of every element, by symbol."""
        return {symbol: self.weight_fractions[..., i] for i, symbol in enumerate(self.elements)}

    def pictures(self, composite=None, *, pixel_size=None, length_unit="um"):
        """The pictures ``xquant map quantify --png`` draws, as RGB arrays ready for matplotlib
        (``plt.imshow(result.pictures()["FE"])``): one per element by symbol, each map in weight per cent
        in a perceptual colour map with its scale (and a length bar when ``pixel_size`` gives the width
        of one pixel), and with ``composite=("FE", "SI", "MG")`` the three as red, green and blue under
        ``"composite-FE-SI-MG"``. The map must have one or two navigation axes."""
        chosen = [] if composite is None else _symbols(composite, "composite")
        return _xquant.map_pictures(self.weight_fractions, self.elements, chosen,
                                    None if pixel_size is None else _number(pixel_size, "pixel_size"),
                                    str(length_unit))

    def __repr__(self):
        return (f"SpectrumImageResult({self.analytical_total.shape}, {', '.join(self.elements)}: "
                f"{self.summary['with_value']} of {self.summary['pixels']} pixels with a value)")


def _spectrum_array(cube):
    """A C-ordered array of counts the library reads in place (float32, float64, uint16, uint32); a
    masked array's masked pixels (any channel masked) become NaN."""
    mask = None
    if np.ma.isMaskedArray(cube):
        mask = np.ma.getmaskarray(cube)
        cube = np.ma.getdata(cube)
    array = np.asarray(cube)
    if array.dtype == object:
        raise AnalysisError("spectra must hold real numbers, not Python objects")
    if array.dtype not in (np.float32, np.float64, np.uint16, np.uint32) or not array.dtype.isnative:
        if not (np.issubdtype(array.dtype, np.floating) or np.issubdtype(array.dtype, np.integer)
                or array.dtype == np.bool_):
            raise AnalysisError(f"spectra must hold real numbers, not {array.dtype}")
        array = array.astype(np.float64)
    if mask is not None and mask.any():
        pixels = mask.reshape(-1, mask.shape[-1]).any(axis=1) if mask.ndim else np.array([True])
        array = np.array(array, dtype=np.float32 if array.dtype == np.float32 else np.float64, copy=True)
        array.reshape(-1, array.shape[-1])[pixels] = np.nan
    return array if array.flags.c_contiguous else np.ascontiguousarray(array)


def quantify_spectrum_image(cube, *, standards, calibration, model="xpp", elements=None, bin=1, min_counts=1,
                            threads=None, mean_spectrum=None, strip=None, by_difference=None, oxides=False,
                            ratios=None, normalise=None, mac="heinrich", dose_from_counts=False, resolution_ev=None,
                            takeoff_deg=None):
    """Composition maps of a spectrum image against measured standards, as ``xquant map quantify``.

    Parameters
    ----------
    cube : array_like, str or os.PathLike
        Counts whose last axis holds the channels (any navigation shape; float32, float64, uint16 and
        uint32 read in place, other real types as float64; a masked array's masked pixels get NaN), or
        the path of a .npy cube, read a block of pixels at a time so that it need not fit in memory.
    standards : dict
        As for :func:`quantify_spectrum`.
    calibration : str, os.PathLike, Spectrum or dict
        One pixel's header: energy axis, beam energy, take-off angle, resolution and dose (live time and
        probe current), as an EMSA file, a :class:`Spectrum` or a dict (see :func:`quantify_spectrum`).
    elements : list of str, optional
        The elements of the maps' last axis, in order; all by default, the measured ones first.
    bin : int, optional
        Sum bin x bin pixels (the last two navigation axes) before the fit.
    min_counts : float, optional
        A pixel with fewer counts gets NaN.
    threads : int, optional
        Threads to compute on (1 to 1024); all cores by default.
    mean_spectrum : array_like, optional
        The mean spectrum that weights the fit, when ``cube`` is a part of a larger image (as
        :mod:`xquant.dask` gives each block); by default the image's own.
    Other parameters as for :func:`quantify_spectrum`.

    Returns
    -------
    SpectrumImageResult

    The Python lock is released while the pixels are computed; Ctrl-C stops the map between blocks.
    """
    options = _recipe_options(standards, model, strip, by_difference, oxides, ratios, normalise, mac,
                              dose_from_counts, resolution_ev, takeoff_deg)
    path = array = None
    if isinstance(cube, (str, bytes)) or hasattr(cube, "__fspath__"):
        path = _path_text(cube)
    else:
        array = _spectrum_array(cube)
    calibration_path = header = None
    if isinstance(calibration, (str, bytes)) or hasattr(calibration, "__fspath__"):
        calibration_path = _path_text(calibration)
    else:
        header = _header(calibration, path or "the spectrum image")
    if mean_spectrum is not None:
        mean_spectrum = [float(c) for c in np.asarray(mean_spectrum, dtype=np.float64).ravel()]
    fields = _xquant.quantify_spectrum_image(
        array, path, calibration_path, header, options, _symbols(elements, "elements"),
        _whole_number(bin, "bin", 1, 2**31), _number(min_counts, "min_counts"), _threads(threads), mean_spectrum)
    return SpectrumImageResult(fields)


def quantify_standardless(path, *, detector_model=None, elements=None, oxides=False, ratios=None, strip=None,
                          by_difference=None, mac="heinrich", resolution_ev=None, takeoff_deg=None):
    """Quantifies one EMSA/MSA spectrum without standards, as ``xquant quantify --model xpp`` without
    ``--standard`` does: :func:`quantify_spectrum` with ``standards=None``, its result as a dict.

    Returns
    -------
    dict
        The command's JSON object: ``elements`` (each with ``symbol``, ``weightFraction``,
        ``weightFractionSigma``, ``errorBand`` ...), ``detector``, ``notes``, ``warnings`` and, when
        the file gives dose and solid angle, ``analyticalTotalPercent``.
    """
    return quantify_spectrum(path, standards=None, detector_model=detector_model, elements=elements, oxides=oxides,
                             ratios=ratios, strip=strip, by_difference=by_difference, mac=mac,
                             resolution_ev=resolution_ev, takeoff_deg=takeoff_deg).to_dict()


__all__ += ["quantify_standardless"]


# --- Thin films -----------------------------------------------------------------------------------

__all__ += ["ThinFilmResult", "quantify_thin_film"]


class ThinFilmResult(Result):
    """One thin film quantified: the object of ``xquant quantify --thin-film --format json`` as
    attributes, also in snake case (``method``, ``source``, ``beamKv``, ``reference``, ``exitAngleDeg``,
    ``elements`` with ``counts``, ``kFactor``, ``zetaFactor``, ``absorptionFactor``, ``weightFraction``,
    ``atomicPercent`` and their sigmas; ``massThicknessUgCm2``, ``thicknessNm``, ``densityGCm3`` where
    known; ``notes``, ``warnings``); ``preparation_notes`` what the command prints before the results
    (elements found, factors computed); ``result["FE"]`` is an element."""



def _thin_standards(standards):
    """(element[:line], spectra, material, ug/cm2) per thin standard."""
    if standards is None:
        return []
    return [(element, [(path, None, None) for path in standard.paths], standard.material or "",
             standard.mass_thickness_ug_cm2) for element, standard in
            _standards_by_element(standards, "{'FE': xquant.Standard('fe.msa', 'FE:1', mass_thickness_ug_cm2=25)}",
                                  thin=True)]


def quantify_thin_film(spectrum, *, standards=None, zeta=False, k_factors=None, detector_model=None,
                       solid_angle_sr=None, elements=None, reference=None, strip=None, oxides=False, ratios=None,
                       mass_thickness_ug_cm2=None, thickness_nm=None, density_g_cm3=None, absorption=True,
                       mac="heinrich", tilt_deg=None, elevation_deg=None, azimuth_deg=None, dose=None,
                       resolution_ev=None, calibration=None):
    """Quantifies a thin film as ``xquant quantify --thin-film`` does, to the bit: the ratio
    (Cliff-Lorimer) method, or with ``zeta=True`` the zeta-factor method, which also gives the mass
    thickness; the film's absorption corrected.

    Parameters
    ----------
    spectrum : str, os.PathLike, Spectrum, array_like, or a list of them
        The film's spectrum (an EMSA file, a :class:`Spectrum`, or counts with ``calibration``), or one
        per detector, whose intensities are combined.
    standards : dict, optional
        Thin standards by symbol (``"FE"`` or ``"FE:L"``): a path, a ``(path, material)`` or
        ``(path, material, ug_cm2)`` tuple, or a :class:`Standard` (several paths: one per detector;
        ``mass_thickness_ug_cm2`` for the zeta method).
    k_factors : str or os.PathLike, optional
        A k-factor file, with ``elements``.
    detector_model : str or os.PathLike, optional
        k-factors (or zeta factors) computed from physics for this detector (a built-in name or a
        detector file); ``solid_angle_sr`` in place of the detector's or the spectrum's.
    elements : list of str, optional
        With ``k_factors`` or ``detector_model``: the elements (``"FE"`` or ``"FE:K"``); with
        ``detector_model`` by default those the spectrum shows.
    reference, strip, oxides, ratios, mac
        The k-factors' reference element, elements fitted but not reported, oxide per cents (and
        oxygen by stoichiometry), oxygen atoms per atom by symbol, the mass absorption coefficients.
    mass_thickness_ug_cm2, thickness_nm, density_g_cm3, absorption
        The ratio method's absorption: the film's mass thickness, or its thickness with its density;
        ``absorption=False`` takes the lines as unabsorbed.
    tilt_deg, elevation_deg, azimuth_deg, dose, resolution_ev
        In place of the unknown's own keywords: the holder's tilt (alpha, or (alpha, beta)), the
        detector's elevation and azimuth, the dose (nA s), the resolution at Mn Ka (eV).

    Returns
    -------
    ThinFilmResult

    Raises
    ------
    AnalysisError
        With the library's message.
    """
    spectra = spectrum if isinstance(spectrum, list) else [spectrum]
    unknown = [_spectrum_input(s, calibration) for s in spectra]
    if tilt_deg is not None:
        tilt = [tilt_deg] if isinstance(tilt_deg, numbers.Real) else list(tilt_deg)
        if not 1 <= len(tilt) <= 2:
            raise AnalysisError("tilt_deg is an angle alpha, or (alpha, beta), in degrees")
        tilt_deg = [_number(angle, "tilt_deg") for angle in tilt]
    optional = dict(solid_angle_sr=solid_angle_sr, mass_thickness_ug_cm2=mass_thickness_ug_cm2,
                    thickness_nm=thickness_nm, density_g_cm3=density_g_cm3, elevation_deg=elevation_deg,
                    azimuth_deg=azimuth_deg, dose=dose, resolution_ev=resolution_ev)
    options = {name: None if value is None else _number(value, name) for name, value in optional.items()}
    options.update(
        standards=_thin_standards(standards), zeta=bool(zeta),
        k_factors=None if k_factors is None else _path_text(k_factors),
        detector_model=None if detector_model is None else _path_text(detector_model),
        elements=[] if elements is None else [e.upper() for e in _line_list(elements)], reference=None if reference is None
        else str(reference).strip().upper(), strip=_symbols(strip, "strip"), oxides=bool(oxides),
        ratios=_ratio_map(ratios), absorption=bool(absorption), mac=str(mac), tilt_deg=tilt_deg)
    return ThinFilmResult(_xquant.quantify_thin_film(unknown, options))
