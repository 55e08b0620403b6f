"""A synthetic spectrum image of eight elements measured against eight pure-element standards, all
made with the project's simulator (xq_simulate_spectrum), for the benchmarks of `xquant map quantify`.

    python3 bench/simulated_map.py BUILD_DIR OUT_DIR [--size N] [--dtype float32|uint16]

writes OUT_DIR/{MG,AL,SI,TI,CR,MN,FE,NI}.msa (pure elements, 100 s, 300000 alpha counts each),
OUT_DIR/cube.npy (N x N pixels of 2048 channels at 20 kV and 35 degrees: five phases, an
austenitic and a ferritic steel, a titanium-aluminium alloy, an aluminium alloy and a nickel
superalloy, each pixel a Poisson draw of its phase's spectrum at 0.5 s, a few thousand counts) and
OUT_DIR/pixel.msa (the header of one pixel), and prints the `xquant map quantify` options of the
standards and elements. The phases' line intensities are the k-ratios `xquant predict` gives for
their compositions, so that the map recovers them.
"""

import argparse
import json
import pathlib
import subprocess

import numpy as np

ELEMENTS = ["MG", "AL", "SI", "TI", "CR", "MN", "FE", "NI"]
PHASES = [
    {"FE": 0.70, "CR": 0.18, "NI": 0.09, "MN": 0.02, "SI": 0.01},
    {"FE": 0.85, "CR": 0.13, "MN": 0.01, "SI": 0.01},
    {"TI": 0.94, "AL": 0.06},
    {"AL": 0.95, "MG": 0.03, "SI": 0.02},
    {"NI": 0.60, "CR": 0.20, "FE": 0.10, "TI": 0.05, "AL": 0.05},
]
STANDARD_COUNTS = 300000      # alpha counts of a pure standard in its 100 s
PIXEL_SECONDS = 0.5
CONTINUUM_PER_SECOND = 2.0    # continuum counts per channel at 1 keV per second
EXPECTED_SCALE = 1000         # a phase's expected spectrum from one draw at 1000 x the pixel's dose


def counts_of(path):
    """The counts of an EMSA file's spectrum (the lines after #SPECTRUM up to #ENDOFDATA)."""
    values, inside = [], False
    for line in path.read_text().splitlines():
        if line.startswith("#SPECTRUM"):
            inside = True
        elif line.startswith("#ENDOFDATA"):
            break
        elif inside and line.strip():
            values.extend(float(v) for v in line.replace(",", " ").split())
    return np.array(values)


def phase_of(size):
    """The phase index of every pixel: four shapes on the austenitic matrix."""
    y, x = np.mgrid[0:size, 0:size] / size
    phase = np.zeros((size, size), np.int8)
    phase[(x - 0.3) ** 2 + (y - 0.3) ** 2 < 0.18 ** 2] = 1
    phase[np.abs(x + y - 1.3) < 0.07] = 2
    phase[(x > 0.62) & (x < 0.9) & (y > 0.08) & (y < 0.34)] = 3
    phase[(x - 0.3) ** 2 + (y - 0.78) ** 2 < 0.12 ** 2] = 4
    return phase


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", type=pathlib.Path)
    parser.add_argument("out", type=pathlib.Path)
    parser.add_argument("--size", type=int, default=512)
    parser.add_argument("--dtype", default="float32")
    arguments = parser.parse_args()
    out = arguments.out
    out.mkdir(parents=True, exist_ok=True)
    simulate = arguments.build / "tests" / "spectrum" / "xq_simulate_spectrum"
    xquant = arguments.build / "apps" / "xquant"
    common = ["--beam-kv", "20", "--take-off", "35"]
    for draw, symbol in enumerate(ELEMENTS, start=1):
        subprocess.run([simulate, "--lines", f"{symbol}:K={STANDARD_COUNTS}", "--live-time", "100", "--continuum",
                        str(100 * CONTINUUM_PER_SECOND), "--draw", str(draw), "--title", f"pure {symbol}", *common,
                        out / f"{symbol}.msa"], check=True)
    (out / "Cond.dat").write_bytes(b"20\r\n0\r\n35\r\n0\r\n")
    expected = []
    for number, phase in enumerate(PHASES):
        composition = ",".join(f"{s}={c}" for s, c in phase.items())
        lines = ",".join(f"{s}:K" for s in phase)
        predicted = json.loads(subprocess.run(
            [xquant, "predict", "--model", "xpp", "--composition", composition, "--lines", lines, "--conditions",
             out / "Cond.dat", "--format", "json"], check=True, capture_output=True, text=True).stdout)
        scale = EXPECTED_SCALE * STANDARD_COUNTS * PIXEL_SECONDS / 100
        families = ",".join(f"{p['symbol']}:K={p['kRatio'] * scale:.1f}" for p in predicted["lines"])
        subprocess.run([simulate, "--lines", families, "--live-time", str(EXPECTED_SCALE * PIXEL_SECONDS),
                        "--continuum", str(EXPECTED_SCALE * PIXEL_SECONDS * CONTINUUM_PER_SECOND),
                        "--draw", str(100 + number), *common, out / "phase.msa"], check=True)
        expected.append(counts_of(out / "phase.msa") / EXPECTED_SCALE)
    spectra = np.stack(expected)
    subprocess.run([simulate, "--lines", "FE:K=1000", "--live-time", str(PIXEL_SECONDS), "--continuum", "1",
                    "--title", "one pixel", *common, out / "pixel.msa"], check=True)
    (out / "phase.msa").unlink()
    rng = np.random.default_rng(1)
    phase = phase_of(arguments.size)
    cube = np.lib.format.open_memmap(out / "cube.npy", mode="w+", dtype=arguments.dtype,
                                     shape=(arguments.size, arguments.size, spectra.shape[1]))
    for row in range(arguments.size):
        cube[row] = rng.poisson(spectra[phase[row]])
    cube.flush()
    np.save(out / "phases.npy", phase)
    print(" ".join(f"--standard {s}={out / (s + '.msa')}" for s in ELEMENTS) + " --elements " + ",".join(ELEMENTS)
          + " --dose-from-counts")


if __name__ == "__main__":
    main()
