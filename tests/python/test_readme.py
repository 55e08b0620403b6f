"""The package installed by `cmake --install` imports from its dist-packages folder (the examples of the
README and of docs/ are run by test_docs.py)."""

import os
import subprocess
import sys

import pytest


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
