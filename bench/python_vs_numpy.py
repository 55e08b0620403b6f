#!/usr/bin/python3
"""Times xquant.quantify (semiquant, one thread) against the same arithmetic in vectorised NumPy, in
one process on one array in memory.

    /usr/bin/python3 bench/python_vs_numpy.py [--build build] [--size 2048] [--runs 7]
    /usr/bin/python3 bench/python_vs_numpy.py --build before/build --build build [--rounds 3]

With several --build directories (say, the same code before and after a change), each is timed in a
process of its own, the builds taking turns --rounds times, and a table is given for each.

The array is SIZE x SIZE x 4 float32 (Si Cr Fe Ni counts). The NumPy form is semiquant's pixel
arithmetic: k = I / I_pure; w = k / k.sum(-1), with the pure-element intensities xquant forms for
these lines and conditions. Each is run --runs times, alternately; the table gives the median and
the best run and how many times faster xquant is, also when it writes into an array it is given
(out=, no fresh memory to fault in), and what one call costs beside its pixels (a call on one
pixel: the checks of the arguments, the conditions read, the method's terms prepared). Beside
them, the memory's limit on one thread: a copy of the input into an array of the output's size
(NumPy's copyto), with the bytes moved (input and output) per second. Run it on a quiet machine.
"""
import argparse
import json
import os
import pathlib
import statistics
import subprocess
import sys
import time

import numpy as np

ROOT = pathlib.Path(__file__).resolve().parent.parent
LINES = ["SI:K", "CR:K", "FE:K", "NI:K"]
TYPICAL = np.array([312, 4410, 16890, 1220], dtype=np.float32)
CONDITIONS = dict(voltage_kv=20.0, takeoff_deg=40.0,
                  detector=dict(window_um=8, gold_um=0.02, dead_layer_um=0.1, crystal_cm=0.3))


def numpy_form(counts, pure):
    k = counts / pure
    return k / k.sum(axis=-1, keepdims=True)


def pure_intensities(xquant):
    """Pure-element intensities up to a common factor, which the normalised form does not see: for
    intensities of 1 in every line, w_i = (1 / P_i) / sum_j (1 / P_j), so P_i is proportional to 1 / w_i."""
    w = xquant.quantify("semiquant", LINES, np.ones(4, np.float32), threads=1, **CONDITIONS)
    return (1.0 / w.astype(np.float64)).astype(np.float32)


def timed(function, runs):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        function()
        times.append(time.perf_counter() - start)
    return times


def measure(build, size, runs):
    """Every form's times in seconds, and the cost of one call on one pixel."""
    sys.path.insert(0, os.path.join(build, "python"))
    import xquant

    generator = np.random.default_rng(5)
    counts = (generator.uniform(0.0, 4.0, size=(size, size, 4)) * TYPICAL).astype(np.float32)
    pure = pure_intensities(xquant)

    def with_xquant():
        return xquant.quantify("semiquant", LINES, counts, threads=1, **CONDITIONS)

    reused = np.empty_like(counts)

    def with_xquant_into_array():
        return xquant.quantify("semiquant", LINES, counts, threads=1, out=reused, **CONDITIONS)

    def with_numpy():
        return numpy_form(counts, pure)

    def copy():
        np.copyto(reused, counts)

    # Same results to float rounding: the forms differ only in where they round.
    assert np.allclose(with_xquant(), with_numpy(), rtol=1e-5, atol=1e-7, equal_nan=True)
    forms = {"xquant.quantify": with_xquant, "  ... out=array": with_xquant_into_array, "NumPy": with_numpy,
             "copy (memory)": copy}
    times = {name: [] for name in forms}
    for _ in range(runs):
        for name, form in forms.items():
            times[name] += timed(form, 1)
    one_pixel = counts[:1, :1]
    per_call = min(timed(lambda: xquant.quantify("semiquant", LINES, one_pixel, threads=1, **CONDITIONS), 200))
    return times, per_call


def report(build, size, times, per_call, runs):
    pixels = size * size
    moved = 2 * pixels * 4 * 4  # bytes read and written: 4 float32 in, 4 out per pixel
    print(f"{build}: semiquant, {size} x {size} x 4 float32 ({pixels} pixels), one thread, {runs} runs each")
    print(f"{'form':<18}{'median s':>10}{'best s':>10}{'Mpixel/s':>10}{'GB/s':>8}")
    for name, values in times.items():
        median = statistics.median(values)
        print(f"{name:<18}{median:>10.4f}{min(values):>10.4f}{pixels / median / 1e6:>10.1f}"
              f"{moved / median / 1e9:>8.1f}")
    print(f"one call on one pixel: {per_call * 1e6:.0f} us "
          f"({per_call / statistics.median(times['xquant.quantify']) * 100:.2f} % of the whole map's time)")
    for name in ("xquant.quantify", "  ... out=array"):
        ratio = statistics.median(times["NumPy"]) / statistics.median(times[name])
        best = min(times["NumPy"]) / min(times[name])
        print(f"{name.strip()}: {ratio:.2f} x as fast as NumPy (best runs: {best:.2f} x); "
              f"{statistics.median(times['copy (memory)']) / statistics.median(times[name]) * 100:.0f} % "
              f"of the memory's speed")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", action="append", help="a build directory holding python/ (default build)")
    parser.add_argument("--size", type=int, default=2048)
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--rounds", type=int, default=3, help="turns of each build, with several --build")
    parser.add_argument("--child", action="store_true", help=argparse.SUPPRESS)
    arguments = parser.parse_args()
    builds = arguments.build or [str(ROOT / "build")]
    if arguments.child:
        times, per_call = measure(builds[0], arguments.size, arguments.runs)
        print(json.dumps({"times": times, "per_call": per_call}))
        return
    if len(builds) == 1:
        times, per_call = measure(builds[0], arguments.size, arguments.runs)
        report(builds[0], arguments.size, times, per_call, arguments.runs)
        return
    results = {build: {"times": {}, "per_call": []} for build in builds}
    for _ in range(arguments.rounds):
        for build in builds:
            child = subprocess.run([sys.executable, __file__, "--child", "--build", build, "--size",
                                    str(arguments.size), "--runs", str(arguments.runs)],
                                   check=True, capture_output=True, text=True)
            measured = json.loads(child.stdout)
            for name, values in measured["times"].items():
                results[build]["times"].setdefault(name, []).extend(values)
            results[build]["per_call"].append(measured["per_call"])
    for build in builds:
        report(build, arguments.size, results[build]["times"], min(results[build]["per_call"]),
               arguments.runs * arguments.rounds)
        print()


if __name__ == "__main__":
    main()
