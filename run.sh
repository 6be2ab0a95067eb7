#!/usr/bin/env bash
# Installs what is missing, builds, and runs the program with the given arguments.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/scripts/deps.sh" run
log="$here/build/build.log"
mkdir -p "$here/build"
# Build chatter goes to a log, so that stdout stays the program's own.
if ! { cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=Release -DSTRIVANE_BUILD_TESTS=OFF \
         -DSTRIVANE_BUILD_BENCH=OFF && cmake --build "$here/build" -j"$(nproc)" --target strivane; } \
       >"$log" 2>&1; then
  cat "$log" >&2
  exit 3
fi
exec "$here/build/strivane" "$@"
