#!/usr/bin/env bash
# Builds the sort fuzzer with clang and libFuzzer in build-fuzz/ and runs it for
# a bounded time. Usage: ./fuzz.sh [seconds] [workers] (default 60 and one a core). The entry
# runs every stage on one thread, so the workers are processes side by side, one a core.
# New findings are copied to tests/fuzz/regressions/, which ./test.sh replays.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
seconds="${1:-60}"
workers="${2:-$(nproc)}"
"$here/scripts/deps.sh" test

build="$here/build-fuzz"
cmake -S "$here/tests/fuzz" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
cmake --build "$build" -j"$(nproc)"

# The first folder is the working corpus; the others only seed it.
corpus="$build/corpus"
artifacts="$build/artifacts"
mkdir -p "$corpus" "$artifacts"
seeds=("$here/tests/data" "$here/tests/fuzz/regressions")
[ -d "$here/../shared/dxf-corpus" ] && seeds+=("$here/../shared/dxf-corpus")

fork=()
[ "$workers" -gt 1 ] && fork=(-fork="$workers")
status=0
# A small quarantine: each input frees its buffers, and refilling a large one costs fresh pages.
ASAN_OPTIONS="${ASAN_OPTIONS:-quarantine_size_mb=16}" UBSAN_OPTIONS=print_stacktrace=1 "$build/sort_fuzzer" "$corpus" "${seeds[@]}" \
  -max_total_time="$seconds" -max_len=16384 -timeout=20 -rss_limit_mb=2048 \
  -artifact_prefix="$artifacts/" -print_final_stats=1 "${fork[@]}" || status=$?

# A finding is new unless a regression input has the same bytes (they may be renamed).
found=0
for f in "$artifacts"/*; do
  [ -f "$f" ] || continue
  known=0
  for r in "$here"/tests/fuzz/regressions/*; do
    if cmp -s "$f" "$r"; then known=1; break; fi
  done
  [ "$known" -eq 1 ] && continue
  name="$(basename "$f")"
  cp "$f" "$here/tests/fuzz/regressions/$name"
  echo "Neuer Fund: tests/fuzz/regressions/$name" >&2
  found=1
done
[ "$found" -eq 0 ] || status=1
exit "$status"
