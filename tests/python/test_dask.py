"""xquant.dask.quantify on a local scheduler: the fractions of xquant.quantify on the whole array, for
any chunking, lazily, refusals raised before any block is computed."""

import numpy as np
import pytest

import xquant
import xquant.dask
from conftest import DETECTOR, same_bits

da = pytest.importorskip("dask.array")

LINES = ["SI:K", "CR:K", "FE:K", "NI:K"]
OPTIONS = dict(voltage_kv=20, takeoff_deg=40, detector=DETECTOR)


def intensities(shape=(30, 20, 4)):
    values = np.random.default_rng(3).uniform(100, 17000, size=shape).astype(np.float32)
    flat = values.reshape(-1, shape[-1])
    flat[0] = 0
    flat[5, 1] = np.nan
    return values


@pytest.mark.parametrize("scheduler", ["threads", "processes", "synchronous"])
@pytest.mark.parametrize("chunks", [(7, 6, 4), (30, 20, 4), (4, 20, 1), (11, 3, 3)])
def test_any_chunking_gives_the_whole_arrays_fractions(chunks, scheduler):
    values = intensities()
    expected = xquant.quantify("zafquant", LINES, values, **OPTIONS)
    lazy = xquant.dask.quantify(da.from_array(values, chunks=chunks), "zafquant", LINES, **OPTIONS)
    assert isinstance(lazy, da.Array) and lazy.dtype == np.float32 and lazy.shape == values.shape
    assert same_bits(lazy.compute(scheduler=scheduler), expected)


def test_order_of_xquant_quantify_float64_and_threads():
    values = intensities((50, 4)).astype(np.float64)
    expected = xquant.quantify("microquant", LINES, values, voltage_kv=20, takeoff_deg=40, spectrometer="wds")
    lazy = xquant.dask.quantify("microquant", LINES, da.from_array(values, chunks=(9, 2)), voltage_kv=20,
                                takeoff_deg=40, spectrometer="wds", threads=3)
    assert same_bits(lazy.compute(scheduler="threads"), expected)
    # A NumPy array is taken as one block.
    assert same_bits(xquant.dask.quantify(values, "microquant", LINES, voltage_kv=20, takeoff_deg=40,
                                          spectrometer="wds").compute(), expected)


def test_refusals_come_before_any_block_is_computed():
    values = da.from_array(intensities(), chunks=(10, 10, 4))
    with pytest.raises(xquant.AnalysisError, match="must end in the 3 listed lines"):
        xquant.dask.quantify(values, "zafquant", LINES[:3], **OPTIONS)
    with pytest.raises(xquant.AnalysisError, match="is not an element symbol"):
        xquant.dask.quantify(values, "zafquant", ["XX:K", *LINES[1:]], **OPTIONS)
    with pytest.raises(xquant.AnalysisError, match="needs the detector layers"):
        xquant.dask.quantify(values, "semiquant", LINES, voltage_kv=20, takeoff_deg=40)
    with pytest.raises(xquant.AnalysisError, match="has no axes"):
        xquant.dask.quantify(da.from_array(np.float32(1)), "semiquant", LINES, **OPTIONS)
