#!/usr/bin/python3
"""Times `xquant map semiquant` against the same arithmetic in vectorised NumPy on one map file.

Both are timed as whole processes (start, load, compute, save), five runs each; the table gives the
median and the best run, the peak resident memory, and how many times faster xquant is.

    /usr/bin/python3 bench/map_vs_numpy.py [--xquant build/apps/xquant] [--size 2048]

The map (SIZE x SIZE x 4 float32, Si Cr Fe Ni counts) is made once in --work and kept there.
"""
import argparse
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

ROOT = pathlib.Path(__file__).resolve().parent.parent
LINES = "SI:K,CR:K,FE:K,NI:K"
TYPICAL = np.array([312, 4410, 16890, 1220], dtype=np.float32)

# The vectorised form of semiquant's pixels: k-ratios against the pure-element intensities, normalised.
NUMPY_FORM = """
import sys
import numpy as np
pure = np.array([2.1e5, 3.3e5, 3.6e5, 3.9e5], dtype=np.float32)
counts = np.load(sys.argv[1])
k = counts / pure
w = k / k.sum(axis=-1, keepdims=True)
np.save(sys.argv[2], w.astype(np.float32))
"""


def make_map(path, size):
    generator = np.random.default_rng(5)
    scale = generator.uniform(0.0, 4.0, size=(size, size, 4)).astype(np.float32)
    np.save(path, scale * TYPICAL)


# Peak memory is taken from GNU time where it is installed: a child's own peak resident size
# reported by wait4 starts from the size of the Python process it was forked from.
GNU_TIME = shutil.which("time", path="/usr/bin:/bin")


def timed_run(command):
    """Wall time (s) and peak resident memory (MB, None without GNU time) of one process."""
    with tempfile.NamedTemporaryFile("r") as peak:
        if GNU_TIME:
            command = [GNU_TIME, "-f", "%M", "-o", peak.name] + command
        start = time.perf_counter()
        run = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        elapsed = time.perf_counter() - start
        if run.returncode != 0:
            sys.exit(f"{command[0]} failed: {run.stderr.decode(errors='replace')}")
        resident = float(peak.read().split()[-1]) / 1024 if GNU_TIME else None
    return elapsed, resident


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--xquant", default=str(ROOT / "build" / "apps" / "xquant"))
    parser.add_argument("--work", default=str(ROOT / "scratch" / "map-bench"))
    parser.add_argument("--size", type=int, default=2048)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--before", help="an earlier xquant, timed beside this one")
    arguments = parser.parse_args()

    work = pathlib.Path(arguments.work)
    work.mkdir(parents=True, exist_ok=True)
    for name in ("Cond.dat", "spt.dat"):
        shutil.copyfile(ROOT / "examples" / name, work / name)
    counts = work / f"map-{arguments.size}.npy"
    if not counts.exists():
        make_map(counts, arguments.size)
    xquant_out, numpy_out = work / "xquant-out.npy", work / "numpy-out.npy"

    def xquant(threads, program=arguments.xquant):
        return [program, "map", "semiquant", "--lines", LINES, "--threads", str(threads),
                str(counts), str(xquant_out)]

    forms = {
        "NumPy (one thread)": ["/usr/bin/python3", "-c", NUMPY_FORM, str(counts), str(numpy_out)],
        "xquant map, 1 thread": xquant(1),
        f"xquant map, {os.cpu_count()} threads": xquant(os.cpu_count()),
    }
    if arguments.before:
        forms["before: 1 thread"] = xquant(1, arguments.before)
        forms[f"before: {os.cpu_count()} threads"] = xquant(os.cpu_count(), arguments.before)
    times = {name: [] for name in forms}
    memory = {name: None for name in forms}
    for _ in range(arguments.runs):  # interleaved, so that a busy moment hits every form alike
        for name, command in forms.items():
            elapsed, resident = timed_run(command)
            times[name].append(elapsed)
            if resident is not None:
                memory[name] = max(memory[name] or 0.0, resident)

    mb = counts.stat().st_size / 1e6
    print(f"{arguments.size} x {arguments.size} x 4 float32 ({mb:.0f} MB in, {mb:.0f} MB out), "
          f"{arguments.runs} runs each")
    numpy_median = statistics.median(times["NumPy (one thread)"])
    print(f"{'':28} {'median s':>9} {'best s':>9} {'peak MB':>8} {'NumPy / this':>13}")
    for name in forms:
        median = statistics.median(times[name])
        peak = f"{memory[name]:8.0f}" if memory[name] is not None else f"{'n/a':>8}"
        print(f"{name:28} {median:9.3f} {min(times[name]):9.3f} {peak} {numpy_median / median:13.2f}")


if __name__ == "__main__":
    main()
