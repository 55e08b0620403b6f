"""Quantification of Dask arrays by the xquant methods, block by block with ``map_blocks``.

The graph runs unchanged on any Dask scheduler: threads, processes or a distributed cluster.
"""

import xquant

__all__ = ["SpectrumImageMaps", "quantify", "quantify_spectrum_image"]


def _quantify_block(block, method, lines, options):
    return xquant.quantify(method, lines, block, **options)


def quantify(array, method, lines, *, voltage_kv, takeoff_deg, tilt_deg=0.0, detector=None,
             spectrometer=None, kratios=False, threads=1):
    """:func:`xquant.quantify` over a Dask array, lazily: a Dask array of float32 weight fractions.

    ``array`` is a Dask array (or anything ``dask.array.asarray`` takes) whose last axis holds the
    lines; chunks along the last axis are merged, so that every block holds whole pixels, and each
    block is quantified where it lies. The other parameters are those of :func:`xquant.quantify`
    (the order ``quantify(method, lines, array, ...)`` of that function is taken too), except
    ``threads``: the threads of each block, 1 by default since Dask runs blocks side by side.

    The lines, conditions and detector are checked at once (:class:`xquant.AnalysisError`), before any
    block is computed; the values are those of :func:`xquant.quantify` on the whole array, bit for bit.
    """
    import dask.array as da
    import numpy as np

    if isinstance(array, str):  # the order of xquant.quantify: (method, lines, array)
        array, method, lines = lines, array, method
    options = dict(voltage_kv=voltage_kv, takeoff_deg=takeoff_deg, tilt_deg=tilt_deg, detector=detector,
                   spectrometer=spectrometer, kratios=kratios, threads=threads)
    array = _real_dask_array(array, "intensities")
    if array.ndim == 0:
        raise xquant.AnalysisError("the array's last axis must hold the listed lines; it has no axes")
    lines = xquant._line_list(lines)
    # Refuses what no pixel could be quantified with, and a last axis that does not hold the lines.
    xquant.quantify(method, lines, np.zeros((0, array.shape[-1]), np.float32), **options)
    array = array.rechunk({array.ndim - 1: -1})
    return array.map_blocks(_quantify_block, method, lines, options, dtype=np.float32,
                            meta=np.empty((0,) * array.ndim, np.float32))


class SpectrumImageMaps:
    """The composition maps of :func:`quantify_spectrum_image` as lazy Dask arrays:
    ``weight_fractions`` and ``sigmas`` (navigation shape plus one per element), ``analytical_total`` and
    ``reduced_chi_square`` (navigation shape); ``elements`` their symbols, ``mean_spectrum`` the mean
    that weights every block's fit."""

    def __init__(self, stacked, elements, mean_spectrum):
        e = len(elements)
        self.weight_fractions = stacked[..., :e]
        self.sigmas = stacked[..., e:2 * e]
        self.analytical_total = stacked[..., 2 * e]
        self.reduced_chi_square = stacked[..., 2 * e + 1]
        self.elements = list(elements)
        self.mean_spectrum = mean_spectrum


def _spectrum_block(block, options):
    import numpy as np

    result = xquant.quantify_spectrum_image(block, **options)
    return np.concatenate([result.weight_fractions, result.sigmas, result.analytical_total[..., None],
                           result.reduced_chi_square[..., None]], axis=-1)


def _real_dask_array(array, name):
    import dask.array as da
    import numpy as np

    try:
        array = da.asarray(array)
    except (TypeError, ValueError, NotImplementedError) as error:
        raise xquant.AnalysisError(f"{name} must hold real numbers: {error}") from None
    if array.dtype == object or not (np.issubdtype(array.dtype, np.number) or array.dtype == np.bool_) \
            or np.issubdtype(array.dtype, np.complexfloating):
        raise xquant.AnalysisError(f"{name} must hold real numbers, not {array.dtype}")
    return array


def quantify_spectrum_image(cube, *, standards, calibration, model="xpp", elements=None, min_counts=1, threads=1,
                            mean_spectrum=None, **options):
    """:func:`xquant.quantify_spectrum_image` over a Dask array of spectra, block by block, lazily.

    ``cube`` is a Dask array (or anything ``dask.array.asarray`` takes, a memory-mapped .npy say) whose
    last axis holds the channels; each block holds whole spectra and is quantified where it lies, so a
    cube larger than memory, or than one machine, is quantified on any Dask scheduler. The fit of every
    block is weighted by the mean spectrum of the whole cube (one pass over it, computed here unless
    ``mean_spectrum`` gives it), so that the maps are those of the cube quantified whole. The other
    parameters are those of :func:`xquant.quantify_spectrum_image` (no binning here; ``threads`` per
    block, 1 by default since Dask runs blocks side by side).

    The standards, options and first pixel are checked at once (:class:`xquant.AnalysisError`).
    Returns :class:`SpectrumImageMaps`.
    """
    import numpy as np

    cube = _real_dask_array(cube, "spectra")
    if cube.ndim == 0 or cube.shape[-1] == 0:
        raise xquant.AnalysisError("spectra: the array's last axis must hold the channels")
    if mean_spectrum is None:
        counts = cube.astype(np.float64)
        usable = (counts > 0) & (counts <= np.finfo(np.float64).max)
        pixels = int(np.prod(cube.shape[:-1]))
        if pixels == 0:
            raise xquant.AnalysisError("the spectrum image has no pixels")
        import dask.array as da

        sums = da.where(usable, counts, 0.0).reshape((-1, cube.shape[-1])).sum(axis=0).compute()
        mean_spectrum = sums / pixels
    mean_spectrum = np.asarray(mean_spectrum, dtype=np.float64)
    block_options = dict(standards=standards, calibration=calibration, model=model, elements=elements,
                         min_counts=min_counts, threads=threads, mean_spectrum=mean_spectrum, **options)
    # The options checked, and the elements of the maps found, on the first spectrum.
    first = np.asarray(cube.reshape((-1, cube.shape[-1]))[:1].compute())
    found = xquant.quantify_spectrum_image(first, **block_options).elements
    cube = cube.rechunk({cube.ndim - 1: -1})
    stacked = cube.map_blocks(_spectrum_block, block_options, dtype=np.float32,
                              chunks=cube.chunks[:-1] + ((2 * len(found) + 2,),),
                              meta=np.empty((0,) * cube.ndim, np.float32))
    return SpectrumImageMaps(stacked, found, mean_spectrum)
