#!/usr/bin/env bash
# Side-by-side flood benchmark: 50 MB of coloured world text with sound markup, read by a raw
# socket reader, Tessaly (under Xvfb, terminal window shown), TinTin++ and TinyFugue (each in an
# 80 x 24 tmux pane), one after the other. Prints MB/s, CPU seconds per 50 MB and peak memory.
# Not part of the test suite. Options go to bench/flood/flood_bench.py (--bytes, --only ...).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TESSALY_BENCH_BUILD:-$root/build}
"$root/scripts/deps.sh" --test
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSALY_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target tessaly tessaly-flood 2>&1 | grep -E 'error|warning:' || true
echo "Machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) cores," \
    "$(awk '/MemTotal/ {printf "%.0f GB", $2 / 1048576}' /proc/meminfo), $(uname -sr)"
exec python3 "$root/bench/flood/flood_bench.py" --tessaly "$build/tessaly" \
    --flood "$build/bench/flood/tessaly-flood" --source "$root" "$@"
