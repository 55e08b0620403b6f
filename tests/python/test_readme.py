"""The README's Python example runs as written, from the top of the tree, and prints what it shows;
the package installed by `cmake --install` imports from its dist-packages folder."""

import os
import re
import subprocess
import sys

import pytest

from conftest import REPOSITORY


def readme_blocks():
    text = (REPOSITORY / "README.md").read_text()
    section = text.split("\n## From Python\n", 1)[1].split("\n## ", 1)[0]
    return re.findall(r"```(\w*)\n(.*?)```", section, flags=re.S)


def test_the_readme_example_prints_what_the_readme_shows():
    (language, code), (_, shown) = readme_blocks()[:2]
    assert language == "python"
    done = subprocess.run([sys.executable, "-c", code], cwd=REPOSITORY, capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert done.stdout == shown


def test_the_installed_package_imports(tmp_path):
    build = os.environ.get("XQ_BUILD_DIR")
    if not build:
        pytest.skip("XQ_BUILD_DIR names no build (ctest sets it)")
    subprocess.run(["cmake", "--install", build, "--prefix", str(tmp_path)], check=True, capture_output=True)
    packages = tmp_path / "lib" / "python3" / "dist-packages"
    code = ("import numpy, xquant, xquant.hyperspy, xquant.dask; print(xquant.__file__); "
            "print(xquant.quantify('microquant', ['FE:K', 'NI:K'], numpy.ones(2), voltage_kv=20, "
            "takeoff_deg=40, spectrometer='eds').sum())")
    environment = {**os.environ, "PYTHONPATH": str(packages)}
    done = subprocess.run([sys.executable, "-c", code], cwd=tmp_path, env=environment, capture_output=True,
                          text=True, check=True)
    where, total = done.stdout.split()
    assert where.startswith(str(packages / "xquant"))
    assert abs(float(total) - 1) < 1e-5
