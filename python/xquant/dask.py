"""Quantification of Dask arrays by the xquant methods, block by block with ``map_blocks``.

The graph runs unchanged on any Dask scheduler: threads, processes or a distributed cluster.
"""

import xquant

__all__ = ["quantify"]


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
    array = da.asarray(array)
    if array.ndim == 0:
        raise xquant.AnalysisError("the array's last axis must hold the listed lines; it has no axes")
    lines = xquant._line_list(lines)
    # Refuses what no pixel could be quantified with, and a last axis that does not hold the lines.
    xquant.quantify(method, lines, np.zeros((0, array.shape[-1]), np.float32), **options)
    array = array.rechunk({array.ndim - 1: -1})
    return array.map_blocks(_quantify_block, method, lines, options, dtype=np.float32,
                            meta=np.empty((0,) * array.ndim, np.float32))
