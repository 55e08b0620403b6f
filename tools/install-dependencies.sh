#!/usr/bin/env bash
# Installs the Debian packages a make target needs, when they are missing (apt as root, sudo otherwise).
#
#   tools/install-dependencies.sh demo       compiler, CMake, make, pkgconf, xraylib and libpng
#   tools/install-dependencies.sh test       + GoogleTest, Google Benchmark, tmux, xraylib, pybind11, NumPy,
#                                              pytest, HyperSpy, Dask and dask.distributed for the tests
#   tools/install-dependencies.sh validate   + gnuplot for the plots
#   tools/install-dependencies.sh fuzz       + clang and its libFuzzer runtime
#
# Several targets may be named at once. On a machine without apt-get nothing is installed and the build
# says what it misses.
set -euo pipefail

build_packages=(cmake g++ make pkgconf libxrl-dev libpng-dev)
test_packages=(libgtest-dev libgmock-dev libbenchmark-dev tmux pybind11-dev python3-dev python3-numpy
               python3-pytest python3-hyperspy python3-dask python3-distributed)
validate_packages=(gnuplot-nox)
fuzz_packages=(clang libclang-rt-14-dev)

wanted=("${build_packages[@]}")
for target in "$@"; do
  case "$target" in
    demo | build | install) ;;
    test) wanted+=("${test_packages[@]}") ;;
    validate) wanted+=("${validate_packages[@]}") ;;
    fuzz) wanted+=("${fuzz_packages[@]}") ;;
    *) echo "install-dependencies: unknown target '$target' (demo, test, validate, fuzz)" >&2; exit 2 ;;
  esac
done

command -v apt-get >/dev/null && command -v dpkg-query >/dev/null || exit 0

missing=()
for package in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing ${missing[*]}" >&2
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
