#!/bin/bash
# Whole-process timings of `xquant map quantify` on a synthetic spectrum image (bench/synthetic_map.py:
# SIZE x SIZE pixels of 2048 float32 channels, four phases, six elements measured against the
# standards of docs/standards-example), side by side in one run: 1, 2, 4 and 8 threads, each run
# REPEATS times, the best wall time and the largest resident memory kept; beside them the cube's
# bytes read per second and the machine's memory bandwidth (one-thread copy of 1 GiB in NumPy).
#
#   bash bench/map_quantify_benchmark.sh [BUILD_DIR] [SIZE] [REPEATS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
size=${2:-128}
repeats=${3:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
standards=$(/usr/bin/python3 "$root/bench/synthetic_map.py" "$work" --size "$size")
cube_bytes=$(stat -c %s "$work/cube.npy")
bandwidth=$(/usr/bin/python3 -c "
import numpy as np, time
a = np.ones(1 << 27); b = np.empty_like(a); best = 1e9
for _ in range(5):
    t = time.perf_counter(); np.copyto(b, a); best = min(best, time.perf_counter() - t)
print(f'{2 * a.nbytes / best / 1e9:.1f}')")
echo "cube: ${size} x ${size} x 2048 float32 ($((cube_bytes / 1048576)) MiB); memory bandwidth (1-thread copy, read+write): ${bandwidth} GB/s"
printf '%8s %10s %12s %12s %10s %12s\n' threads "best s" "pixels/s" "x linear" "peak MiB" "cube GB/s"
single=""
for threads in 1 2 4 8; do
    best=1e9; peak=0
    for ((r = 0; r < repeats; ++r)); do
        /usr/bin/time -f "%e %M" -o "$work/time" "$build/apps/xquant" map quantify --model xpp $standards \
            --calibration "$work/pixel.msa" --threads "$threads" "$work/cube.npy" "$work/out.npy" 2>/dev/null
        read -r seconds kilobytes < "$work/time"
        best=$(/usr/bin/python3 -c "print(min($best, $seconds))")
        peak=$((kilobytes > peak ? kilobytes : peak))
    done
    rate=$(/usr/bin/python3 -c "print(round($size * $size / $best))")
    [[ -z $single ]] && single=$rate
    /usr/bin/python3 -c "
print(f'{$threads:8d} {$best:10.2f} {$rate:12d} {$rate / ($single * $threads):12.2f} {$peak / 1024:10.1f} {$cube_bytes / $best / 1e9:12.3f}')"
done
