#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/scripts/deps.sh" test
cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=Release -DSTRIVANE_BUILD_TESTS=ON -DSTRIVANE_BUILD_BENCH=ON -DSTRIVANE_STRICT=ON
cmake --build "$here/build" -j"$(nproc)"
ctest --test-dir "$here/build" --output-on-failure -j"$(nproc)"

# The same tests again under AddressSanitizer and UndefinedBehaviorSanitizer, in a
# second build folder. Undefined behaviour fails the test. Leaks are reported but
# for Qt's own (tests/lsan-qt.supp); its suppressions name Qt functions, which
# only the full unwinder sees, as Qt is built without frame pointers.
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export ASAN_OPTIONS="fast_unwind_on_malloc=0"
export LSAN_OPTIONS="suppressions=$here/tests/lsan-qt.supp:print_suppressions=0"
cmake -S "$here" -B "$here/build-asan" -DCMAKE_BUILD_TYPE=Debug -DSTRIVANE_BUILD_TESTS=ON -DSTRIVANE_BUILD_BENCH=OFF -DSTRIVANE_STRICT=ON \
  -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-omit-frame-pointer"
cmake --build "$here/build-asan" -j"$(nproc)"
ctest --test-dir "$here/build-asan" --output-on-failure -j"$(nproc)"

# The engine's threads under ThreadSanitizer: the two halves of the first pass,
# the writer beside the ordering, the blocks' scan and parts, the tree built on two
# cores, the buffers they share. Only the tests that run them are built here.
cmake -S "$here" -B "$here/build-tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTRIVANE_BUILD_TESTS=ON -DSTRIVANE_BUILD_BENCH=OFF -DSTRIVANE_STRICT=ON \
  -DCMAKE_CXX_FLAGS="-fsanitize=thread"
for t in run/firstpass_test run/sortrun_test run/blockorder_test run/corpus_test run/ordering_test plan/planorder_test io/iobuffer_test; do
  cmake --build "$here/build-tsan" -j"$(nproc)" --target "${t#*/}"
  TSAN_OPTIONS="halt_on_error=1" "$here/build-tsan/tests/engine/$t"
done
# The preview's band threads; Qt's own locks are invisible to the sanitizer, so races inside Qt
# are left out.
cmake --build "$here/build-tsan" -j"$(nproc)" --target preview_test
QT_QPA_PLATFORM=offscreen TSAN_OPTIONS="halt_on_error=1 suppressions=$here/tests/tsan-qt.supp" \
  "$here/build-tsan/tests/preview/preview_test"
