#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/scripts/deps.sh" test
cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=Release -DSTRIVANE_BUILD_TESTS=ON -DSTRIVANE_BUILD_BENCH=ON
cmake --build "$here/build" -j"$(nproc)"
ctest --test-dir "$here/build" --output-on-failure -j"$(nproc)"
