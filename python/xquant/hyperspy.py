"""Quantification of HyperSpy EDS spectra and spectrum images by the xquant methods.

HyperSpy is imported only when :func:`quantify_signal` is called.
"""

import xquant

__all__ = ["quantify_signal", "line_of_xray_line"]


def line_of_xray_line(xray_line):
    """The xquant line of a HyperSpy X-ray line: ``"Fe_Ka"`` is ``"FE:K"``, ``"Pt_La"`` is ``"PT:L"``."""
    element, _, family = str(xray_line).partition("_")
    if not element or not family:
        raise xquant.AnalysisError(f"{xray_line!r} is not an X-ray line such as 'Fe_Ka'")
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
        raise xquant.AnalysisError(f"the signal axis is in {axis.units!r}; the fit needs keV or eV")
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
