#!/usr/bin/env bash
# Figures for the Performance section: the batch sort of a generated drawing
# against cat reading it twice and writing it once, and the batch's peak memory.
# Usage: bench/measure.sh [BUILD_DIR] [ENTITIES] [RUNS] [SORT OPTIONS...]
set -euo pipefail
build="${1:-build}"
n="${2:-1000000}"
runs="${3:-7}"
shift $(($# < 3 ? $# : 3))
options=("$@")
in="/tmp/strivane-bench-$n.dxf"
out="/tmp/strivane-measure-$n.out.dxf"

[ -f "$in" ] || "$build/bench/strivane-dxfgen" "$n" "$in"
size=$(stat -c %s "$in")

catTwice() { cat "$in" > /dev/null && cat "$in" > "$out"; }
export -f catTwice
export in out

# Wall time in seconds of one run.
timed() { /usr/bin/time -f %e "$@" 2>&1 > /dev/null | tail -1; }

# The two are timed in turns, after one warm-up each: on a shared machine whose
# speed drifts, a pair of neighbouring runs sees the same machine.
timed bash -c catTwice > /dev/null
timed "$build/strivane" "${options[@]}" "$in" "$out" 1 0 0 0 > /dev/null
pairs=""
for _ in $(seq "$runs"); do
    c=$(timed bash -c catTwice)
    s=$(timed "$build/strivane" "${options[@]}" "$in" "$out" 1 0 0 0)
    pairs="$pairs $c $s"
done
rss_kb=$(/usr/bin/time -f %M "$build/strivane" "${options[@]}" "$in" "$out" 1 0 0 0 2>&1 > /dev/null | tail -1)
rm -f "$out"

# Best and median of a list of numbers, one per line.
best() { sort -n | head -1; }
median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
cats=$(echo "$pairs" | awk '{for (i = 1; i < NF; i += 2) print $i}')
sorts=$(echo "$pairs" | awk '{for (i = 2; i <= NF; i += 2) print $i}')
ratios=$(echo "$pairs" | awk '{for (i = 1; i < NF; i += 2) print $(i + 1) / $i}')

awk -v n="$n" -v size="$size" -v rss="$rss_kb" \
    -v cb="$(best <<< "$cats")" -v cm="$(median <<< "$cats")" \
    -v sb="$(best <<< "$sorts")" -v sm="$(median <<< "$sorts")" \
    -v rb="$(best <<< "$ratios")" -v rm="$(median <<< "$ratios")" \
    -v rw="$(sort -n <<< "$ratios" | tail -1)" -v opts="${options[*]:+, ${options[*]}}" 'BEGIN {
    printf "entities            %d\n", n
    printf "input               %.1f MB\n", size / 1e6
    printf "cat twice + write   best %.2f s, median %.2f s\n", cb, cm
    printf "batch sort, crit. 1 best %.2f s, median %.2f s (%.0f MB/s at best)%s\n", sb, sm, size / 1e6 / sb, opts
    printf "sort / cat          best to best %.1fx; per pair of runs %.1fx to %.1fx, median %.1fx\n", sb / cb, rb, rw, rm
    printf "peak RSS            %.1f MB (%.2fx input)\n", rss * 1024 / 1e6, rss * 1024 / size
}'
