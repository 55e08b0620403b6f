"""Shared pieces of the Python package tests: the xquant program beside the module, instrument files
and maps made in the test and quantified by `xquant map`."""

import json
import os
import pathlib
import subprocess

import numpy as np
import pytest

import xquant

REPOSITORY = pathlib.Path(__file__).resolve().parents[2]
DETECTOR = dict(window_um=8, gold_um=0.02, dead_layer_um=0.1, crystal_cm=0.3)


def xquant_program():
    program = os.environ.get("XQUANT_PROGRAM")
    if not program:
        pytest.skip("XQUANT_PROGRAM names no xquant program (ctest sets it)")
    return program


def write_instruments(directory, voltage_kv, tilt_deg, takeoff_deg, detector=DETECTOR):
    """Cond.dat and spt.dat as the instrument keeps them, with the numbers quantify is given."""
    directory = pathlib.Path(directory)
    (directory / "Cond.dat").write_text(f"{voltage_kv!r}\n{tilt_deg!r}\n{takeoff_deg!r}\n0\n")
    if detector is not None:
        (directory / "spt.dat").write_text(
            "".join(f"{float(detector[name])!r}\n"
                    for name in ("window_um", "gold_um", "dead_layer_um", "crystal_cm")))


def run_map(directory, method, lines, intensities, extra=()):
    """Weight fractions `xquant map` writes for the array, with the instrument files in `directory`."""
    directory = pathlib.Path(directory)
    np.save(directory / "map.npy", intensities)
    command = [xquant_program(), "map", method, "--lines", ",".join(lines), *extra,
               str(directory / "map.npy"), str(directory / "fractions.npy")]
    subprocess.run(command, check=True, capture_output=True)
    return np.load(directory / "fractions.npy")


def command_failure(arguments):
    """The message of a failing xquant command, without the program prefix."""
    done = subprocess.run([xquant_program(), *arguments], capture_output=True, text=True)
    assert done.returncode != 0
    return done.stderr.splitlines()[0].removeprefix("xquant: ")


def run_files(arguments):
    done = subprocess.run([xquant_program(), *arguments, "--format", "json"], capture_output=True,
                          text=True, check=True)
    return json.loads(done.stdout)


def same_bits(a, b):
    a, b = np.asarray(a), np.asarray(b)
    return a.dtype == b.dtype and a.shape == b.shape and a.tobytes() == b.tobytes()


@pytest.fixture
def work_dir(tmp_path):
    return tmp_path

