"""Quantification of HyperSpy EDS spectra and spectrum images by the xquant methods.

HyperSpy is imported only when a signal is quantified. :func:`quantify` quantifies a spectrum or
spectrum image against measured standards (the XPP correction), or a spectrum without them;
:func:`quantify_thin_film` a thin film's spectrum (an ``EDSTEMSpectrum``); :func:`quantify_signal` by
one of the four methods of the programs.
"""

import numpy as np

import xquant

__all__ = ["QuantifiedSignals", "line_of_xray_line", "quantify", "quantify_signal", "quantify_thin_film"]


def line_of_xray_line(xray_line):
    """The xquant line of a HyperSpy X-ray line: ``"Fe_Ka"`` is ``"FE:K"``, ``"Pt_La"`` is ``"PT:L"``."""
    element, _, family = str(xray_line).partition("_")
    if not element or not family:
        raise xquant.AnalysisError(f"{xquant._shown(xray_line)} is not an X-ray line such as 'Fe_Ka'")
    return f"{element.upper()}:{family[0].upper()}"


def _instrument(signal):
    acquisition = signal.metadata.get_item("Acquisition_instrument")
    if acquisition is None:
        return None
    for microscope in ("SEM", "TEM"):
        if acquisition.has_item(microscope):
            return acquisition.get_item(microscope)
    return None


def _metadata_value(instrument, paths):
    if instrument is None:
        return None
    for path in paths:
        if instrument.has_item(path):
            return float(instrument.get_item(path))
    return None


def _fitted_intensities(signal, windows, threads):
    """The line signals of get_lines_intensity with the filter fit's net counts as their data."""
    import numpy as np

    axis = signal.axes_manager.signal_axes[0]
    to_ev = {"kev": 1000.0, "ev": 1.0}.get(str(axis.units).strip().lower())
    if to_ev is None:
        raise xquant.AnalysisError(f"the signal axis is in {xquant._shown(axis.units)}; the fit needs keV or eV")
    resolution = _metadata_value(_instrument(signal), ["Detector.EDS.energy_resolution_MnKa"])
    if resolution is None:
        raise xquant.AnalysisError("the signal's metadata has no Detector.EDS.energy_resolution_MnKa for the fit")
    xray_lines = [image.metadata.Sample.xray_lines[0] for image in windows]
    counts = np.asarray(signal.data)
    fitted = xquant.extract(counts, offset_ev=axis.offset * to_ev, gain_ev=axis.scale * to_ev,
                            fwhm_mnka_ev=resolution, lines=[line_of_xray_line(x) for x in xray_lines],
                            beam_kv=_metadata_value(_instrument(signal), ["beam_energy"]), threads=threads)
    images = []
    for i, image in enumerate(windows):
        net = image._deepcopy_with_new_data(np.ascontiguousarray(fitted.intensities[..., i]).reshape(image.data.shape))
        net.metadata.General.title = image.metadata.General.title.replace("X-ray line intensity",
                                                                          "Net X-ray line intensity (fit)")
        images.append(net)
    return images


def quantify_signal(signal, method, *, intensities=None, xray_lines=None, integration_windows=2.0,
                    background_windows=None, fit=False, voltage_kv=None, takeoff_deg=None, tilt_deg=None,
                    detector=None, spectrometer=None, kratios=False, threads=None):
    """Weight-fraction maps of a HyperSpy EDS spectrum or spectrum image, one signal per X-ray line.

    The line intensities are the signal's ``get_lines_intensity`` (its ``axes_manager`` energy
    calibration, ``xray_lines`` or else ``metadata.Sample.xray_lines``, else the best line of each of
    ``metadata.Sample.elements``; ``integration_windows`` and ``background_windows`` as there), unless
    ``intensities`` gives such a list of signals already. With ``fit=True`` they are instead the
    alpha-group net counts of :func:`xquant.extract`, the suite's filter fit, which takes the continuum
    away and separates overlapping lines (calibration from the signal axis, resolution from
    ``Detector.EDS.energy_resolution_MnKa``). The conditions come from
    ``metadata.Acquisition_instrument.SEM`` (or ``.TEM``): ``beam_energy`` (kV) as ``voltage_kv``, the
    detector's ``elevation_angle`` (degrees) as ``takeoff_deg`` and ``Stage.tilt_alpha`` (degrees) as
    ``tilt_deg``; a value given here is taken instead. ``method``, ``detector``, ``spectrometer``,
    ``kratios`` and ``threads`` are those of :func:`xquant.quantify`.

    Returns a list of HyperSpy signals in the order of the lines, each the weight fraction of one element
    over the navigation axes (float32, NaN where a pixel has no value), titled
    ``"weight fraction of Fe"`` with ``metadata.Sample.elements`` and ``xray_lines`` set, as HyperSpy's
    own ``quantification`` labels its maps.

    Raises :class:`xquant.AnalysisError` for a signal without lines or conditions and for what the
    method refuses.
    """
    import numpy as np

    if intensities is None:
        if not hasattr(signal, "get_lines_intensity"):
            raise xquant.AnalysisError("quantify_signal takes a HyperSpy EDS signal (EDS_SEM or EDS_TEM)")
        if xray_lines is None and not signal.metadata.has_item("Sample.xray_lines") \
                and not signal.metadata.has_item("Sample.elements"):
            raise xquant.AnalysisError("the signal has no metadata.Sample.xray_lines or elements; "
                                       "give xray_lines such as ['Fe_Ka', 'Pt_La']")
        intensities = signal.get_lines_intensity(xray_lines=xray_lines,
                                                 integration_windows=integration_windows,
                                                 background_windows=background_windows)
        if fit:
            intensities = _fitted_intensities(signal, intensities, threads)
    intensities = list(intensities)
    for image in intensities:
        if getattr(image, "_lazy", False):  # a lazy signal's intensities: computed here, maps as usual
            image.compute()
    if not intensities:
        raise xquant.AnalysisError("the signal gives no X-ray lines to quantify")
    xray_line_names = [image.metadata.Sample.xray_lines[0] for image in intensities]

    instrument = _instrument(signal)
    if voltage_kv is None:
        voltage_kv = _metadata_value(instrument, ["beam_energy"])
    if takeoff_deg is None:
        takeoff_deg = _metadata_value(instrument, ["Detector.EDS.elevation_angle"])
    if tilt_deg is None:
        tilt_deg = _metadata_value(instrument, ["Stage.tilt_alpha", "tilt_stage"]) or 0.0
    if voltage_kv is None:
        raise xquant.AnalysisError("the signal's metadata has no beam_energy; give voltage_kv")
    if takeoff_deg is None:
        raise xquant.AnalysisError("the signal's metadata has no Detector.EDS.elevation_angle; give takeoff_deg")

    data = np.stack([np.asarray(image.data) for image in intensities], axis=-1)
    fractions = xquant.quantify(method, [line_of_xray_line(name) for name in xray_line_names], data,
                                voltage_kv=voltage_kv, takeoff_deg=takeoff_deg, tilt_deg=tilt_deg,
                                detector=detector, spectrometer=spectrometer, kratios=kratios,
                                threads=threads)
    maps = []
    for i, (image, xray_line) in enumerate(zip(intensities, xray_line_names)):
        element = xray_line.partition("_")[0]
        fraction = image._deepcopy_with_new_data(np.ascontiguousarray(fractions[..., i]))
        fraction.metadata.General.title = "weight fraction of " + element
        fraction.metadata.set_item("Sample.elements", [element])
        fraction.metadata.set_item("Sample.xray_lines", [xray_line])
        maps.append(fraction)
    return maps


class QuantifiedSignals(list):
    """The weight-fraction signals of :func:`quantify`, one per element in order, with ``sigmas`` (one
    signal per element), ``analytical_total`` and ``reduced_chi_square`` (one signal each), ``elements``
    (their symbols) and ``summary`` (the pixels by cause, as :class:`xquant.SpectrumImageResult`); for
    one spectrum without standards or a thin film, ``result`` the whole result of the spectrum."""


def _signal_header(signal, beam_kv, takeoff_deg, live_time_s, probe_current_na, fwhm_mnka_ev, needs_live_time=True):
    """One pixel's header from the signal's energy axis and metadata, a value given here taken first."""
    axis = signal.axes_manager.signal_axes[0]
    to_ev = {"kev": 1000.0, "ev": 1.0}.get(str(axis.units).strip().lower())
    if to_ev is None:
        raise xquant.AnalysisError(f"the signal axis is in {xquant._shown(axis.units)}; the fit needs keV or eV")
    instrument = _instrument(signal)
    given = dict(beam_kv=beam_kv, takeoff_deg=takeoff_deg, live_time_s=live_time_s,
                 probe_current_na=probe_current_na, fwhm_mnka_ev=fwhm_mnka_ev)
    header = dict(offset_ev=float(axis.offset) * to_ev, gain_ev=float(axis.scale) * to_ev,
                  label=str(signal.metadata.get_item("General.title") or "the signal"))
    for name, path in _HEADER_METADATA:
        value = given.get(name)
        header[name] = value if value is not None else _metadata_value(instrument, [path])
    required = [("beam_kv", "beam_energy"), ("takeoff_deg", "Detector.EDS.elevation_angle")]
    if needs_live_time:
        required.append(("live_time_s", "Detector.EDS.live_time"))
    for name, key in required:
        if header[name] is None:
            raise xquant.AnalysisError(f"the signal's metadata has no {key}; give {name}")
    return {name: value for name, value in header.items() if value is not None}


#: The header fields a signal's metadata gives, below Acquisition_instrument.SEM (or .TEM).
_HEADER_METADATA = (
    ("beam_kv", "beam_energy"), ("probe_current_na", "beam_current"),
    ("takeoff_deg", "Detector.EDS.elevation_angle"), ("azimuth_deg", "Detector.EDS.azimuth_angle"),
    ("live_time_s", "Detector.EDS.live_time"), ("real_time_s", "Detector.EDS.real_time"),
    ("fwhm_mnka_ev", "Detector.EDS.energy_resolution_MnKa"), ("tilt_deg", "Stage.tilt_alpha"),
)


def _navigation_signal(signal, data, title, element=None):
    """A signal over the navigation axes of `signal` holding `data`, titled, with its metadata."""
    if signal.axes_manager.navigation_dimension == 0:
        import hyperspy.api as hs

        image = hs.signals.BaseSignal(np.asarray(data).reshape(()))
        image.metadata.add_dictionary(signal.metadata.as_dictionary())
    else:
        image = signal._get_navigation_signal(data=data)
    image.metadata.General.title = title
    if element is not None:
        image.metadata.set_item("Sample.elements", [element])
    return image


def quantify(signal, *, standards=None, model="xpp", elements=None, bin=1, min_counts=1, threads=None, beam_kv=None,
             takeoff_deg=None, live_time_s=None, probe_current_na=None, fwhm_mnka_ev=None, **options):
    """Composition maps of a HyperSpy EDS spectrum or spectrum image against measured standards.

    ``signal`` is an ``EDSSEMSpectrum`` (or any EDS signal whose signal axis is the energy in keV or eV),
    one spectrum or a spectrum image, lazy or not. ``standards`` is a dict by symbol as for
    :func:`xquant.quantify_spectrum` (``{"FE": "Fe.msa", "SI": xquant.Standard("sio2.msa", "SiO2")}``).
    One pixel's header comes from the signal: the energy axis (offset and scale), and from
    ``metadata.Acquisition_instrument.SEM`` (or ``.TEM``) ``beam_energy`` (kV), ``beam_current`` (nA),
    ``Detector.EDS.elevation_angle`` (degrees), ``Detector.EDS.live_time`` (s, of one pixel) and
    ``Detector.EDS.energy_resolution_MnKa`` (eV), also ``azimuth_angle``, ``real_time`` and
    ``Stage.tilt_alpha``; a value given here is taken instead. The other options are those of
    :func:`xquant.quantify_spectrum_image`.

    Returns a :class:`QuantifiedSignals` list, one float32 signal per element over the signal's
    navigation axes (their names, scales and units kept), titled ``"weight fraction of FE"``, NaN where a
    pixel has no value; with ``sigmas``, ``analytical_total`` and ``reduced_chi_square`` signals beside.

    With ``standards=None`` a signal of one spectrum is quantified without standards, as
    :func:`xquant.quantify_spectrum` does (``detector_model``, ``elements``, ``oxides`` ...; the live
    time and beam current only for the raw total): one signal per element, ``sigmas`` and
    ``analytical_total`` beside, ``result`` the whole result (error bands, notes, warnings).

    Raises :class:`xquant.AnalysisError` for a signal without the metadata it needs, for one that is not
    an EDS signal, and for what the analysis refuses.
    """
    if bin != 1:
        raise xquant.AnalysisError("bin is for arrays; bin a HyperSpy signal with its rebin method first")
    if standards is None:
        return _standardless(signal, elements, beam_kv, takeoff_deg, live_time_s, probe_current_na, fwhm_mnka_ev,
                             model=model, **options)
    if options.get("detector_model") is not None:
        raise xquant.AnalysisError("detector_model is for the standardless analysis (standards=None); with "
                                   "standards every measured element needs its standard")
    try:
        header = _signal_header(signal, beam_kv, takeoff_deg, live_time_s, probe_current_na, fwhm_mnka_ev)
        data = signal.data
        lazy = bool(getattr(signal, "_lazy", False))
    except (AttributeError, TypeError, KeyError, ValueError) as error:
        raise xquant.AnalysisError(f"quantify takes a HyperSpy EDS signal with its energy axis: {error}") from None
    if lazy:
        from . import dask as lazy_maps

        computed = lazy_maps.quantify_spectrum_image(data, standards=standards, calibration=header, model=model,
                                                       elements=elements, min_counts=min_counts, threads=threads,
                                                       **options)
        result = xquant.SpectrumImageResult(dict(
            weight_fractions=computed.weight_fractions.compute(), sigmas=computed.sigmas.compute(),
            analytical_total=computed.analytical_total.compute(),
            reduced_chi_square=computed.reduced_chi_square.compute(), elements=computed.elements,
            summary={}, mean_spectrum=computed.mean_spectrum))
    else:
        result = xquant.quantify_spectrum_image(np.asarray(data), standards=standards, calibration=header, model=model,
                                                elements=elements, min_counts=min_counts, threads=threads, **options)
    maps = QuantifiedSignals()
    try:
        for i, symbol in enumerate(result.elements):
            maps.append(_navigation_signal(signal, np.ascontiguousarray(result.weight_fractions[..., i]),
                                           "weight fraction of " + symbol, symbol))
        maps.sigmas = [_navigation_signal(signal, np.ascontiguousarray(result.sigmas[..., i]),
                                          "weight fraction sigma of " + symbol, symbol)
                       for i, symbol in enumerate(result.elements)]
        maps.analytical_total = _navigation_signal(signal, result.analytical_total, "analytical total")
        maps.reduced_chi_square = _navigation_signal(signal, result.reduced_chi_square, "reduced chi-square")
    except (AttributeError, TypeError, KeyError, ValueError) as error:
        raise xquant.AnalysisError(f"the maps cannot be made signals of this signal's axes: {error}") from None
    maps.elements = result.elements
    maps.summary = result.summary
    return maps


def _standardless(signal, elements, beam_kv, takeoff_deg, live_time_s, probe_current_na, fwhm_mnka_ev, **options):
    """The standardless analysis of a signal of one spectrum, as signals of one value per element."""
    try:
        header = _signal_header(signal, beam_kv, takeoff_deg, live_time_s, probe_current_na, fwhm_mnka_ev,
                                needs_live_time=False)
        navigation = signal.axes_manager.navigation_dimension
    except xquant.AnalysisError:
        raise
    except (AttributeError, TypeError, KeyError, ValueError) as error:
        raise xquant.AnalysisError(f"quantify takes a HyperSpy EDS signal with its energy axis: {error}") from None
    if navigation != 0:
        raise xquant.AnalysisError("the standardless analysis takes a signal of one spectrum; sum a spectrum image "
                                   "first (signal.sum()) or quantify it against standards")
    result = xquant.quantify_spectrum(_single_spectrum(signal, "the standardless analysis"), standards=None,
                                      calibration=header, elements=elements, **options)
    maps = _result_signals(signal, result)
    total = result.to_dict().get("analyticalTotalPercent")
    maps.analytical_total = _navigation_signal(signal, np.float32(np.nan if total is None else total / 100),
                                               "analytical total")
    return maps


def _single_spectrum(signal, what):
    """The counts of a signal of one spectrum, computed when lazy."""
    if signal.axes_manager.navigation_dimension != 0:
        raise xquant.AnalysisError(f"{what} takes a signal of one spectrum; sum a spectrum image first "
                                   "(signal.sum())")
    data = signal.data
    if getattr(signal, "_lazy", False):
        data = data.compute()
    return np.asarray(data, dtype=np.float64).reshape(-1)


def _result_signals(signal, result):
    """One signal per element of a single spectrum's result (weight fraction and its sigma)."""
    maps = QuantifiedSignals()
    try:
        for element in result.elements:
            maps.append(_navigation_signal(signal, np.float32(element.weight_fraction),
                                           "weight fraction of " + element.symbol, element.symbol))
        maps.sigmas = [_navigation_signal(signal, np.float32(element.weight_fraction_sigma),
                                          "weight fraction sigma of " + element.symbol, element.symbol)
                       for element in result.elements]
    except (AttributeError, TypeError, KeyError, ValueError) as error:
        raise xquant.AnalysisError(f"the results cannot be made signals of this signal: {error}") from None
    maps.elements = [element.symbol for element in result.elements]
    maps.result = result
    return maps


def quantify_thin_film(signal, *, beam_kv=None, elevation_deg=None, live_time_s=None, probe_current_na=None,
                       fwhm_mnka_ev=None, **options):
    """A thin film's HyperSpy EDS spectrum (an ``EDSTEMSpectrum`` of one spectrum, lazy or not) quantified
    as :func:`xquant.quantify_thin_film` quantifies a spectrum, with the same options (``standards``,
    ``zeta``, ``k_factors``, ``detector_model``, ``elements``, ...).

    The spectrum's header comes from its energy axis and from ``metadata.Acquisition_instrument.TEM``
    (or ``.SEM``): ``beam_energy`` (kV), ``beam_current`` (nA), ``Detector.EDS.elevation_angle`` and
    ``azimuth_angle`` (degrees), ``live_time`` and ``real_time`` (s), ``energy_resolution_MnKa`` (eV)
    and ``Stage.tilt_alpha`` (degrees); a value given here is taken instead.

    Returns a :class:`QuantifiedSignals` list, one signal per element (its weight fraction), with
    ``sigmas`` beside and ``result`` the whole :class:`xquant.ThinFilmResult` (mass thickness,
    k-factors, notes, warnings).
    """
    try:
        header = _signal_header(signal, beam_kv, elevation_deg, live_time_s, probe_current_na, fwhm_mnka_ev,
                                needs_live_time=False)
        counts = _single_spectrum(signal, "quantify_thin_film")
    except xquant.AnalysisError:
        raise
    except (AttributeError, TypeError, KeyError, ValueError) as error:
        raise xquant.AnalysisError(f"quantify_thin_film takes a HyperSpy EDS signal with its energy axis: "
                                   f"{error}") from None
    return _result_signals(signal, xquant.quantify_thin_film(counts, calibration=header, **options))
