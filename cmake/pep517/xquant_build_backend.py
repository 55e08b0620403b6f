"""Build backend of the xquant Python package (PEP 517): configures and builds the project's CMake
target of the extension module for the running interpreter, then packs the package folder of the
build tree into a wheel. The version is the one of `project(xquant VERSION ...)` in CMakeLists.txt.

Config setting `build-dir`: a CMake build folder to use. One that is already configured is only
built (its settings are kept); otherwise it is configured here, without the tests. The default is
build-wheel/ beside pyproject.toml.
"""

import base64
import hashlib
import os
import re
import subprocess
import sys
import sysconfig
import zipfile
from pathlib import Path

SOURCE = Path.cwd()
NAME = "xquant"


def _version():
    text = (SOURCE / "CMakeLists.txt").read_text()
    found = re.search(r"project\(\s*xquant\s+VERSION\s+([0-9][0-9.]*)", text)
    if not found:
        raise RuntimeError("CMakeLists.txt names no project(xquant VERSION ...)")
    return found.group(1)


def _setting(text, key):
    found = re.search(r"^" + re.escape(key) + r'\s*=\s*"([^"]*)"', text, flags=re.M)
    if not found:
        raise RuntimeError("pyproject.toml has no " + key)
    return found.group(1)


def _tag():
    interpreter = "cp" + sysconfig.get_config_var("py_version_nodot")
    abi = interpreter + (sys.abiflags if hasattr(sys, "abiflags") else "")
    platform = sysconfig.get_platform().replace("-", "_").replace(".", "_")
    return f"{interpreter}-{abi}-{platform}"


def _metadata(version):
    return (f"Metadata-Version: 2.1\nName: {NAME}\nVersion: {version}\n"
            "Summary: Standardless quantitative X-ray microanalysis: the xquant library for Python\n"
            "Requires-Python: >=3.9\nRequires-Dist: numpy\n")


def _run(command):
    done = subprocess.run(command, cwd=SOURCE)
    if done.returncode != 0:
        raise RuntimeError("failed: " + " ".join(str(c) for c in command))


def _build(config_settings):
    project = (SOURCE / "pyproject.toml").read_text()
    target = _setting(project, "module-target")
    folder = _setting(project, "package-folder")
    build = Path((config_settings or {}).get("build-dir") or SOURCE / "build-wheel").resolve()
    if not (build / "CMakeCache.txt").exists():
        _run(["cmake", "-S", str(SOURCE), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release", "-DBUILD_TESTING=OFF",
              f"-DPython3_EXECUTABLE={sys.executable}"])
    jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", "3")
    _run(["cmake", "--build", str(build), "--target", target, "-j", jobs])
    package = build / folder
    if not package.is_dir():
        raise RuntimeError(f"the build made no package folder {package} (are pybind11 and python3-dev installed?)")
    return package


def _record_line(path, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{path},sha256={digest},{len(data)}"


def get_requires_for_build_wheel(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    info = Path(metadata_directory) / f"{NAME}-{_version()}.dist-info"
    info.mkdir(parents=True, exist_ok=True)
    (info / "METADATA").write_text(_metadata(_version()))
    return info.name


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    version = _version()
    package = _build(config_settings)
    wheel_name = f"{NAME}-{version}-{_tag()}.whl"
    info = f"{NAME}-{version}.dist-info"
    records = []
    with zipfile.ZipFile(Path(wheel_directory) / wheel_name, "w", zipfile.ZIP_DEFLATED) as wheel:
        def put(path, data):
            wheel.writestr(path, data)
            records.append(_record_line(path, data))

        for file in sorted(package.rglob("*")):
            if file.is_file() and "__pycache__" not in file.parts:
                put(f"{NAME}/{file.relative_to(package).as_posix()}", file.read_bytes())
        put(f"{info}/METADATA", _metadata(version).encode())
        put(f"{info}/WHEEL", (f"Wheel-Version: 1.0\nGenerator: xquant_build_backend\nRoot-Is-Purelib: false\n"
                              f"Tag: {_tag()}\n").encode())
        records.append(f"{info}/RECORD,,")
        wheel.writestr(f"{info}/RECORD", "\n".join(records) + "\n")
    return wheel_name
