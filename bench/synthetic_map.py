"""A synthetic spectrum image of four phases made of the example spectra of docs/standards-example,
for composition maps, their pictures and the benchmarks of `xquant map quantify`.

    python3 bench/synthetic_map.py OUT_DIR [--size N] [--scale S] [--dtype float32|uint16]

writes OUT_DIR/cube.npy (N x N pixels of 2048 channels: a glass, with a disc of iron, a band of
silica and a square of periclase; each pixel a Poisson draw of its phase's spectrum times S) and
OUT_DIR/pixel.msa (the glass spectrum's header with the live time of one pixel, S times the
spectrum's), and prints the `xquant map quantify` standards options for it.
"""

import argparse
import pathlib

import numpy as np

EXAMPLES = pathlib.Path(__file__).resolve().parents[1] / "docs" / "standards-example"
STANDARDS = ["SI=sio2.msa:SiO2", "O=sio2.msa:SiO2", "FE=fe_1.msa", "CA=caf2.msa:CaF2", "MG=mgo.msa:MgO",
             "AL=al2o3.msa:Al2O3"]


def counts_of(name):
    """The counts of an EMSA file's spectrum (the lines after #SPECTRUM up to #ENDOFDATA)."""
    values, inside = [], False
    for line in (EXAMPLES / name).read_text().splitlines():
        if line.startswith("#SPECTRUM"):
            inside = True
        elif line.startswith("#ENDOFDATA"):
            break
        elif inside and line.strip():
            values.extend(float(v) for v in line.replace(",", " ").split())
    return np.array(values)


def phases(size):
    """The phase index of every pixel: 0 glass, 1 iron disc, 2 silica band, 3 periclase square."""
    y, x = np.mgrid[0:size, 0:size] / size
    phase = np.zeros((size, size), np.int8)
    phase[(x - 0.32) ** 2 + (y - 0.35) ** 2 < 0.2 ** 2] = 1
    phase[(np.abs(x + y - 1.25) < 0.08)] = 2
    phase[(x > 0.62) & (x < 0.88) & (y > 0.1) & (y < 0.36)] = 3
    return phase


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out", type=pathlib.Path)
    parser.add_argument("--size", type=int, default=96)
    parser.add_argument("--scale", type=float, default=0.05)
    parser.add_argument("--dtype", default="float32")
    arguments = parser.parse_args()
    arguments.out.mkdir(parents=True, exist_ok=True)
    spectra = np.stack([counts_of(n) for n in ("glass_1.msa", "fe_1.msa", "sio2.msa", "mgo.msa")])
    # The standards' spectra were measured with other doses than the glass: each phase at the dose of
    # the glass (60 nA s), so that the map shows compositions, not doses.
    spectra[1] *= 60 / 50
    spectra[2:] *= 60 / 50
    rng = np.random.default_rng(1)
    phase = phases(arguments.size)
    cube = np.lib.format.open_memmap(arguments.out / "cube.npy", mode="w+", dtype=arguments.dtype,
                                     shape=(arguments.size, arguments.size, spectra.shape[1]))
    for row in range(arguments.size):
        cube[row] = rng.poisson(spectra[phase[row]] * arguments.scale)
    cube.flush()
    header = (EXAMPLES / "glass_1.msa").read_text().replace("#LIVETIME    : 60", f"#LIVETIME    : {60 * arguments.scale!r}")
    (arguments.out / "pixel.msa").write_text(header)
    print(" ".join("--standard " + s.split("=")[0] + "=" + str(EXAMPLES / s.split("=")[1]) for s in STANDARDS))


if __name__ == "__main__":
    main()
