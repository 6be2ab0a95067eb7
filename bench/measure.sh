#!/usr/bin/env bash
# Figures for the Performance section: the batch sort of a generated drawing
# against cat reading it twice and writing it once, and the batch's peak memory.
# Usage: bench/measure.sh [BUILD_DIR] [ENTITIES]
set -euo pipefail
build="${1:-build}"
n="${2:-1000000}"
in="/tmp/strivane-bench-$n.dxf"
out="/tmp/strivane-measure-$n.out.dxf"
runs=5

[ -f "$in" ] || "$build/bench/strivane-dxfgen" "$n" "$in"
size=$(stat -c %s "$in")

# Best wall time in seconds of $runs runs after one warm-up: on a shared machine
# the fastest run is the one least disturbed by others.
best() {
    "$@" > /dev/null 2>&1
    for _ in $(seq "$runs"); do
        /usr/bin/time -f %e "$@" 2>&1 > /dev/null | tail -1
    done | sort -n | head -1
}

catTwice() { cat "$in" > /dev/null && cat "$in" > "$out"; }
export -f catTwice
export in out

cat_s=$(best bash -c catTwice)
sort_s=$(best "$build/strivane" "$in" "$out" 1 0 0 0)
rss_kb=$(/usr/bin/time -f %M "$build/strivane" "$in" "$out" 1 0 0 0 2>&1 > /dev/null | tail -1)
rm -f "$out"

awk -v n="$n" -v size="$size" -v c="$cat_s" -v s="$sort_s" -v rss="$rss_kb" 'BEGIN {
    printf "entities            %d\n", n
    printf "input               %.1f MB\n", size / 1e6
    printf "cat twice + write   %.2f s\n", c
    printf "batch sort, crit. 1 %.2f s (%.1fx cat, %.0f MB/s)\n", s, s / c, size / 1e6 / s
    printf "peak RSS            %.1f MB (%.2fx input)\n", rss * 1024 / 1e6, rss * 1024 / size
}'
