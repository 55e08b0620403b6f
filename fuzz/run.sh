#!/usr/bin/env bash
# Builds the fuzz targets with clang into build-fuzz/ and runs each for FUZZ_SECONDS seconds
# (default 60), several at a time. Fails when any target finds an input that crashes, hangs,
# trips a sanitizer or breaks a property; the input is kept in build-fuzz/findings/.
#
#   FUZZ_SECONDS  seconds per target (default 60)
#   FUZZ_TARGETS  targets to run, separated by blanks (default: all)
#   FUZZ_JOBS     targets run at the same time (default: the number of processors)
#   FUZZ_CXX      the clang++ to build with (default: clang++)
#   FUZZ_BUILD    build directory (default: build-fuzz in the project root)
#
# Needs clang and its libFuzzer runtime: on Debian 12 the packages clang and libclang-rt-14-dev.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${FUZZ_SECONDS:-60}"
build="${FUZZ_BUILD:-$root/build-fuzz}"
cxx="${FUZZ_CXX:-clang++}"
jobs="${FUZZ_JOBS:-$(nproc 2>/dev/null || echo 2)}"
all_targets="record_reader_fuzz measurement_file_fuzz measurement_file_name_fuzz work_files_in_memory_fuzz
             instrument_files_fuzz
             zafquant_fuzz semiquant_fuzz microquant_fuzz thinfilm_fuzz
             emsa_reader_fuzz spectrum_cube_fuzz
             material_text_fuzz detector_file_fuzz
             measurement_text_fuzz plot_render_fuzz"
targets="${FUZZ_TARGETS:-$all_targets}"

if ! command -v "$cxx" >/dev/null; then
  echo "fuzz: $cxx not found; install clang and libclang-rt-14-dev (Debian) or set FUZZ_CXX" >&2
  exit 1
fi

generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
cmake -S "$root/fuzz" -B "$build" "${generator[@]}" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DXQ_FUZZ=ON >/dev/null
cmake --build "$build" -j "$jobs"

dictionary_of() {
  case "$1" in
    record_reader_fuzz | measurement_file_fuzz | work_files_in_memory_fuzz) echo "$root/fuzz/dictionaries/text_files.dict" ;;
    instrument_files_fuzz) echo "$root/fuzz/dictionaries/instrument_files.dict" ;;
    measurement_file_name_fuzz) echo "$root/fuzz/dictionaries/file_names.dict" ;;
    emsa_reader_fuzz) echo "$root/fuzz/dictionaries/emsa.dict" ;;
    spectrum_cube_fuzz) echo "$root/fuzz/dictionaries/npy.dict" ;;
    material_text_fuzz) echo "$root/fuzz/dictionaries/material.dict" ;;
  esac
}

# One target: new inputs go to the build's corpus, the project's starting inputs are only read.
run_target() {
  local target="$1"
  local corpus="$build/corpus/$target"
  local options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 -print_final_stats=1
                 -artifact_prefix="$build/findings/$target-")
  local dictionary
  dictionary="$(dictionary_of "$target")"
  [ -n "$dictionary" ] && options+=(-dict="$dictionary")
  mkdir -p "$corpus"
  "$build/$target" "${options[@]}" "$corpus" "$root/fuzz/corpus/$target" >"$build/logs/$target.log" 2>&1
}

# The targets' scratch directories, in memory where the machine allows; a target that crashes
# leaves its own behind, so all go when the script ends.
scratch_base=/dev/shm
[ -d "$scratch_base" ] && [ -w "$scratch_base" ] || scratch_base="${TMPDIR:-/tmp}"
XQ_FUZZ_SCRATCH="$(mktemp -d "$scratch_base/xq-fuzz-run-XXXXXX")"
export XQ_FUZZ_SCRATCH
trap 'rm -rf "$XQ_FUZZ_SCRATCH"' EXIT

rm -rf "$build/findings" "$build/logs"
mkdir -p "$build/findings" "$build/logs"
echo "fuzz: running each target for $seconds s, $jobs at a time"
running=0
for target in $targets; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  ( if run_target "$target"; then echo 0; else echo $?; fi >"$build/logs/$target.status" ) &
  running=$((running + 1))
done
wait

failed=0
printf '%-28s %12s %10s  %s\n' target executions exec/s result
for target in $targets; do
  log="$build/logs/$target.log"
  code="$(cat "$build/logs/$target.status" 2>/dev/null || echo 1)"
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)"
  rate="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)"
  result="clean"
  if [ "$code" != 0 ]; then
    failed=1
    result="FINDING (exit $code): $(grep -m1 -E 'property broken|ERROR:|runtime error' "$log" || echo "see $log")"
  fi
  printf '%-28s %12s %10s  %s\n' "$target" "${runs:-?}" "${rate:-?}" "$result"
done

if [ "$failed" -ne 0 ]; then
  echo "fuzz: findings (inputs in $build/findings, logs in $build/logs):" >&2
  ls "$build/findings" >&2
  exit 1
fi
