#!/usr/bin/env bash
# Two builds timed in turns on one drawing, so that each pair of runs sees the machine at
# the same speed: the medians and the median of the ratios per pair.
# Usage: bench/paired.sh BASE_BUILD NEW_BUILD DRAWING RUNS [OPTIONS...]
set -euo pipefail
base="$1" new="$2" in="$3" runs="$4"
shift 4
out="/tmp/strivane-paired-$$.dxf"
trap 'rm -f "$out"' EXIT

timed() { /usr/bin/time -f %e "$@" 2>&1 > /dev/null | tail -1; }
run() { timed "$1/strivane" "${@:2}" "$in" "$out" 1 0 0 0; }

run "$base" "$@" > /dev/null
run "$new" "$@" > /dev/null
pairs=""
for _ in $(seq "$runs"); do
    b=$(run "$base" "$@")
    n=$(run "$new" "$@")
    pairs="$pairs $b $n"
done
median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
bases=$(echo "$pairs" | awk '{for (i = 1; i < NF; i += 2) print $i}')
news=$(echo "$pairs" | awk '{for (i = 2; i <= NF; i += 2) print $i}')
ratios=$(echo "$pairs" | awk '{for (i = 1; i < NF; i += 2) printf "%.4f\n", $(i + 1) / $i}')
echo "options: ${*:-none}; base median $(echo "$bases" | median) s, new median" \
    "$(echo "$news" | median) s, new/base per pair: median $(echo "$ratios" | median)" \
    "(min $(echo "$ratios" | sort -n | head -1), max $(echo "$ratios" | sort -n | tail -1))"
