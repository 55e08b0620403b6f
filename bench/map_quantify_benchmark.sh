#!/bin/bash
# Whole-process timings of `xquant map quantify --model xpp` (fit + k-ratios + XPP + sigmas) on a
# synthetic spectrum image of eight elements against eight pure standards, all made with the
# project's simulator (bench/simulated_map.py: SIZE x SIZE pixels of 2048 channels, float32 or
# uint16), side by side in one run: for each build given, 1, 2, 4 and 8 threads, each run REPEATS
# times, the best wall time and the largest resident memory kept; beside them the cube's bytes
# read per second and the machine's memory bandwidth (a copy of 1 GiB in NumPy on one thread).
#
#   bash bench/map_quantify_benchmark.sh [--size N] [--repeats R] [--dtype float32|uint16] [BUILD_DIR...]
#
# BUILD_DIR defaults to build/; give two (an older build first) for a before-and-after table. The
# cube and the standards are made with the first build's simulator.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
size=512
repeats=2
dtype=float32
builds=()
while (($#)); do
    case $1 in
        --size) size=$2; shift 2 ;;
        --repeats) repeats=$2; shift 2 ;;
        --dtype) dtype=$2; shift 2 ;;
        *) builds+=("$(cd "$1" && pwd)"); shift ;;
    esac
done
((${#builds[@]})) || builds=("$root/build")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
options=$(/usr/bin/python3 "$root/bench/simulated_map.py" "${builds[0]}" "$work" --size "$size" --dtype "$dtype")
cube_bytes=$(stat -c %s "$work/cube.npy")
bandwidth=$(/usr/bin/python3 -c "
import numpy as np, time
a = np.ones(1 << 27); b = np.empty_like(a); best = 1e9
for _ in range(5):
    t = time.perf_counter(); np.copyto(b, a); best = min(best, time.perf_counter() - t)
print(f'{2 * a.nbytes / best / 1e9:.1f}')")
echo "cube: ${size} x ${size} x 2048 ${dtype} ($((cube_bytes / 1048576)) MiB), 8 elements; $(nproc) cores;" \
     "memory bandwidth (1-thread copy, read+write): ${bandwidth} GB/s"
printf '%-40s %8s %10s %12s %10s %10s %12s\n' build threads "best s" "pixels/s" "x linear" "peak MiB" "cube GB/s"
for build in "${builds[@]}"; do
    single=""
    for threads in 1 2 4 8; do
        best=1e9; peak=0
        for ((r = 0; r < repeats; ++r)); do
            # shellcheck disable=SC2086
            /usr/bin/time -f "%e %M" -o "$work/time" "$build/apps/xquant" map quantify --model xpp $options \
                --calibration "$work/pixel.msa" --threads "$threads" "$work/cube.npy" "$work/out.npy" 2>/dev/null
            read -r seconds kilobytes < "$work/time"
            best=$(/usr/bin/python3 -c "print(min($best, $seconds))")
            peak=$((kilobytes > peak ? kilobytes : peak))
        done
        rate=$(/usr/bin/python3 -c "print(round($size * $size / $best))")
        [[ -z $single ]] && single=$rate
        /usr/bin/python3 -c "
print(f'{\"$build\"[-40:]:<40} {$threads:8d} {$best:10.2f} {$rate:12d} {$rate / ($single * $threads):10.2f} {$peak / 1024:10.1f} {$cube_bytes / $best / 1e9:12.3f}')"
    done
done
