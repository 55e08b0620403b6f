"""xquant.quantify against `xquant map`: every method bit for bit on a map made here, any shape, dtype
and memory layout, refusals with the library's message, the Python lock released."""

import os
import pathlib
import subprocess
import threading
import time

import numpy as np
import pytest

import xquant
from conftest import DETECTOR, command_failure, run_map, same_bits, write_instruments, xquant_program

# method, options, lines, typical intensities of a pixel
CASES = [
    ("zafquant", {}, ["SI:K", "CR:K", "FE:K", "NI:K"], [312, 4410, 16890, 1220]),
    ("zafquant", {}, ["AL:K", "CU:K", "AG:L", "AU:M"], [900, 3000, 2500, 1800]),
    ("zafquant", {"kratios": True}, ["CU:K", "AU:L"], [0.46, 0.53]),
    ("semiquant", {}, ["SI:K", "CR:K", "FE:K", "NI:K"], [312, 4410, 16890, 1220]),
    ("microquant", {"spectrometer": "eds"}, ["SI:K", "CR:K", "FE:K", "NI:K"], [312, 4410, 16890, 1220]),
    ("microquant", {"spectrometer": "wds"}, ["MG:K", "FE:K", "SR:L"], [800, 9000, 400]),
    ("microquant", {"spectrometer": "wds", "kratios": True}, ["CU:K", "AU:L"], [0.46, 0.53]),
    ("thinfilm", {}, ["CU:K", "AU:L"], [5000, 3000]),
    ("thinfilm", {}, ["FE:K", "PT:L", "PT:M"], [5000, 3000, 800]),
]


def case_id(case):
    method, options, lines, _ = case
    return "-".join([method, *(str(v) for v in options.values()), *lines])


def map_of(typical, shape, draw=7, dtype=np.float32):
    """Intensities scattered around the typical ones, with pixels the map gives no value: all 0,
    negative, NaN, infinite, and a first line of 0 (thinfilm's refusal)."""
    rng = np.random.default_rng(draw)
    typical = np.asarray(typical, np.float64)
    values = typical * rng.uniform(0.2, 1.8, size=(*shape, typical.size))
    flat = values.reshape(-1, typical.size)
    if flat.shape[0] >= 8:
        flat[1] = 0
        flat[2, 0] = -1
        flat[3, -1] = np.nan
        flat[4, 0] = np.inf
        flat[5, 0] = 0
        flat[6, 1:] = 0
    return values.astype(dtype)


def options_of(method, options, conditions=(20.0, 40.0, 0.0)):
    voltage, takeoff, tilt = conditions
    uses_detector = method != "microquant" and not options.get("kratios")
    return dict(voltage_kv=voltage, takeoff_deg=takeoff, tilt_deg=tilt,
                detector=DETECTOR if uses_detector else None, **options)


def map_command_options(options):
    extra = []
    if "spectrometer" in options:
        extra += ["--spectrometer", options["spectrometer"]]
    if options.get("kratios"):
        extra.append("--kratios")
    return extra


@pytest.mark.parametrize("case", CASES, ids=case_id)
def test_every_method_gives_the_map_commands_fractions_bit_for_bit(case, tmp_path):
    method, options, lines, typical = case
    intensities = map_of(typical, (23, 19))
    write_instruments(tmp_path, 20.0, 0.0, 40.0)
    expected = run_map(tmp_path, method, lines, intensities, map_command_options(options))
    got = xquant.quantify(method, lines, intensities, **options_of(method, options))
    assert same_bits(got, expected)
    assert np.isnan(got.reshape(-1, len(lines))[1:5]).all()  # the pixels without a value
    assert np.isfinite(got.reshape(-1, len(lines))[8:]).all()


@pytest.mark.parametrize("conditions", [(15.3, 52.5, 10.0), (30.0, 35.0, 0.0), (18.5, 1e1, -5.25)])
@pytest.mark.parametrize("method", ["zafquant", "thinfilm", "microquant"])
def test_conditions_are_read_as_the_condition_file_holding_them(method, conditions, tmp_path):
    # Non-round voltages and angles, thinfilm's correction from 30 kV, a negative tilt.
    _, options, lines, typical = next(c for c in CASES if c[0] == method)
    intensities = map_of(typical, (40,))
    voltage, takeoff, tilt = conditions
    write_instruments(tmp_path, voltage, tilt, takeoff)
    expected = run_map(tmp_path, method, lines, intensities, map_command_options(options))
    got = xquant.quantify(method, lines, intensities, **options_of(method, options, conditions))
    assert same_bits(got, expected)


def test_float64_is_rounded_as_the_map_rounds_a_float64_npy(tmp_path):
    intensities = map_of([312, 4410, 16890, 1220], (30, 11), dtype=np.float64)
    intensities[0, 0, 0] = 1e300  # beyond float: the pixel has no value
    intensities[0, 1, 0] = 3.4028235677973366e38  # rounds to FLT_MAX, yet is taken as beyond it
    intensities[0, 2] = [1 + 2**-30, 2, 3, 4]  # below float resolution
    write_instruments(tmp_path, 20.0, 0.0, 40.0)
    lines = ["SI:K", "CR:K", "FE:K", "NI:K"]
    expected = run_map(tmp_path, "zafquant", lines, intensities)
    got = xquant.quantify("zafquant", lines, intensities, **options_of("zafquant", {}))
    assert same_bits(got, expected)
    assert same_bits(got[0, 2], xquant.quantify("zafquant", lines, np.float32([1, 2, 3, 4]),
                                                **options_of("zafquant", {})))


@pytest.mark.parametrize("shape", [(), (1,), (17,), (4, 5), (3, 4, 5), (2, 1, 3, 2)],
                         ids=lambda shape: "pixel" if shape == () else "x".join(map(str, shape)))
def test_any_shape_gives_the_pixels_of_the_flat_map(shape):
    lines = ["SI:K", "CR:K", "FE:K", "NI:K"]
    intensities = map_of([312, 4410, 16890, 1220], shape)
    options = options_of("zafquant", {})
    flat = xquant.quantify("zafquant", lines, intensities.reshape(-1, 4), **options)
    got = xquant.quantify("zafquant", lines, intensities, **options)
    assert got.shape == intensities.shape and got.dtype == np.float32
    assert same_bits(got.reshape(-1, 4), flat)


def test_an_empty_map_gives_an_empty_result():
    got = xquant.quantify("semiquant", ["FE:K", "NI:K"], np.zeros((0, 3, 2), np.float32),
                          **options_of("semiquant", {}))
    assert got.shape == (0, 3, 2) and got.dtype == np.float32


def test_views_lists_and_other_layouts_give_the_same_fractions():
    lines = ["SI:K", "CR:K", "FE:K", "NI:K"]
    options = options_of("zafquant", {})
    base = map_of([312, 4410, 16890, 1220], (12, 10))
    expected = xquant.quantify("zafquant", lines, base, **options)
    # every second row and column, a transposed copy viewed back, Fortran order, a list, big-endian
    views = {
        "strided": (base[::2, ::3], expected[::2, ::3]),
        "transposed": (np.ascontiguousarray(base.transpose(1, 0, 2)).transpose(1, 0, 2), expected),
        "fortran": (np.asfortranarray(base), expected),
        "list": (base[:2, :2].tolist(), expected[:2, :2]),
        "big-endian": (base.astype(">f4"), expected),
    }
    for name, (view, want) in views.items():
        assert same_bits(xquant.quantify("zafquant", lines, view, **options), want), name
    # Lines as one text, in any case; the detector as a dataclass.
    assert same_bits(xquant.quantify("zafquant", "si:k, Cr:K,FE:k,NI:K", base,
                                     **{**options, "detector": xquant.Detector(**DETECTOR)}), expected)


def test_fractions_into_an_array_given():
    lines = ["SI:K", "CR:K", "FE:K", "NI:K"]
    intensities = map_of([312, 4410, 16890, 1220], (9, 7))
    options = options_of("zafquant", {})
    expected = xquant.quantify("zafquant", lines, intensities, **options)
    out = np.full_like(intensities, 7)
    assert xquant.quantify("zafquant", lines, intensities, out=out, **options) is out
    assert same_bits(out, expected)
    for wrong in (np.zeros((9, 7, 4)), np.zeros((7, 9, 4), np.float32), np.zeros((9, 7, 4), np.float32).T.copy().T,
                  intensities):
        with pytest.raises(xquant.AnalysisError, match="out must"):
            xquant.quantify("zafquant", lines, intensities, out=wrong, **options)


def test_threads_do_not_change_the_fractions():
    lines = ["SI:K", "CR:K", "FE:K", "NI:K"]
    intensities = map_of([312, 4410, 16890, 1220], (64, 50))
    options = options_of("zafquant", {})
    one = xquant.quantify("zafquant", lines, intensities, threads=1, **options)
    assert same_bits(xquant.quantify("zafquant", lines, intensities, threads=7, **options), one)
    assert same_bits(xquant.quantify("zafquant", lines, intensities, **options), one)


def test_refusals_carry_the_map_commands_message(tmp_path):
    write_instruments(tmp_path, 20.0, 0.0, 40.0)
    np.save(tmp_path / "map.npy", np.ones((3, 2), np.float32))
    out = str(tmp_path / "out.npy")
    cases = [
        # lines, method, message the command gives for the same map
        (["XX:K", "FE:K"], "semiquant"),
        (["FE:X", "NI:K"], "zafquant"),
        (["FE:M", "NI:K"], "microquant"),
    ]
    for lines, method in cases:
        extra = ["--spectrometer", "eds"] if method == "microquant" else []
        expected = command_failure(["map", method, "--lines", ",".join(lines), *extra,
                                    str(tmp_path / "map.npy"), out])
        with pytest.raises(xquant.AnalysisError) as raised:
            xquant.quantify(method, lines, np.ones((3, 2), np.float32),
                            **options_of(method, {"spectrometer": "eds"} if extra else {}))
        assert str(raised.value) == expected


@pytest.mark.parametrize("call, message", [
    (dict(method="xquant"), 'unknown method "xquant"'),
    (dict(lines=["FE"]), 'a line is SYMBOL:LINE, such as "FE:K" or "AU:L", not "FE"'),
    (dict(lines=[]), "no lines given"),
    (dict(lines=["FE:K"] * 17, intensities=np.ones(17)), "17 lines given; at most 16"),
    (dict(intensities=np.ones((3, 3))), "the array's shape (3, 3) must end in the 2 listed lines"),
    (dict(intensities=np.float32(1)), "the array's shape () must end in the 2 listed lines"),
    (dict(intensities=np.array(["1", "2"])), "intensities must hold real numbers"),
    (dict(intensities=np.ones(2, np.complex64)), "intensities must hold real numbers"),
    (dict(detector=None), "semiquant needs the detector layers"),
    (dict(detector={"window_um": 8}), "detector takes window_um"),
    (dict(detector="spt.dat"), "detector is a dict or dataclass"),
    (dict(voltage_kv=float("nan")), "voltage_kv is not a finite number"),
    (dict(takeoff_deg="40"), "takeoff_deg must be a number"),
    (dict(threads=0), "threads is a whole number from 1 to 1024, not 0"),
    (dict(threads=2.5), "threads must be a whole number"),
    (dict(spectrometer="eds"), "spectrometer is for microquant only"),
    (dict(kratios=True, detector=None), "kratios is for zafquant and microquant only"),
    (dict(method="microquant", detector=None), "microquant needs spectrometer"),
    (dict(method="microquant", spectrometer="xds", detector=None), 'spectrometer is "eds" or "wds"'),
    (dict(method="microquant", spectrometer=1, detector=None), 'spectrometer is "eds" or "wds", not "1"'),
    (dict(method="microquant", spectrometer="wds"), "microquant reads no detector"),
    (dict(method="zafquant", kratios=True), "kratios reads no detector"),
])
def test_wrong_input_raises_analysis_error(call, message):
    arguments = dict(method="semiquant", lines=["FE:K", "NI:K"], intensities=np.ones((2, 2)),
                     voltage_kv=20, takeoff_deg=40, detector=DETECTOR)
    arguments.update(call)
    with pytest.raises(xquant.AnalysisError) as raised:
        xquant.quantify(arguments.pop("method"), arguments.pop("lines"), arguments.pop("intensities"),
                        **arguments)
    assert message in str(raised.value)
    assert isinstance(raised.value, ValueError)


@pytest.mark.parametrize("voltage_kv, tilt_deg, takeoff_deg", [(20, 0, 0), (0, 0, 40), (20, 90, 40)])
def test_unusable_conditions_are_treated_as_by_the_map_command(voltage_kv, tilt_deg, takeoff_deg, tmp_path):
    # Refused with the command's message where it refuses them, else the same (NaN) pixels.
    write_instruments(tmp_path, voltage_kv, tilt_deg, takeoff_deg)
    intensities = np.ones((3, 2), np.float32)
    np.save(tmp_path / "map.npy", intensities)
    command = [xquant_program(), "map", "zafquant", "--lines", "FE:K,NI:K", str(tmp_path / "map.npy"),
               str(tmp_path / "out.npy")]
    done = subprocess.run(command, capture_output=True, text=True)
    options = dict(voltage_kv=voltage_kv, tilt_deg=tilt_deg, takeoff_deg=takeoff_deg, detector=DETECTOR)
    if done.returncode != 0:
        with pytest.raises(xquant.AnalysisError) as raised:
            xquant.quantify("zafquant", ["FE:K", "NI:K"], intensities, **options)
        assert str(raised.value) == done.stderr.splitlines()[0].removeprefix("xquant: ")
    else:
        assert same_bits(xquant.quantify("zafquant", ["FE:K", "NI:K"], intensities, **options),
                         np.load(tmp_path / "out.npy"))


def test_other_python_threads_run_while_pixels_are_computed():
    # With the lock held during the computation, the spinning thread would stop for its whole length.
    lines = ["SI:K", "CR:K", "FE:K", "NI:K"]
    intensities = map_of([312, 4410, 16890, 1220], (600, 250))
    options = options_of("zafquant", {})
    calls = []

    def quantifying():
        start = time.perf_counter()
        xquant.quantify("zafquant", lines, intensities, threads=1, **options)
        calls.append((start, time.perf_counter()))

    workers = [threading.Thread(target=quantifying) for _ in range(2)]
    ticks = [time.perf_counter()]
    for worker in workers:
        worker.start()
    while any(worker.is_alive() for worker in workers):
        ticks.append(time.perf_counter())
    for worker in workers:
        worker.join()
    (start_a, end_a), (start_b, end_b) = calls
    assert max(start_a, start_b) < min(end_a, end_b)  # the two computations overlap
    longest_call = max(end_a - start_a, end_b - start_b)
    longest_pause = max(b - a for a, b in zip(ticks, ticks[1:]))
    assert longest_pause < 0.5 * longest_call


def test_the_package_tested_is_the_one_built():
    built = os.environ.get("XQ_PYTHON_PATH")
    if not built:
        pytest.skip("XQ_PYTHON_PATH names no build (ctest sets it)")
    assert pathlib.Path(xquant.__file__).resolve().is_relative_to(pathlib.Path(built).resolve())
