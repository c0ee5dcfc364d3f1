#!/usr/bin/env bash
# Builds Brindle with AddressSanitizer and UndefinedBehaviorSanitizer into ${BUILD_DIR:-build-asan} and
# runs every test with leak checking on; the first report stops its test. An optional argument sets the
# inputs of every fuzz pass (BRINDLE_FUZZ_ITERATIONS), e.g. `./scripts/sanitize.sh 20000`.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build-asan}
JOBS=${JOBS:-$(nproc)}

if [ $# -gt 1 ] || { [ $# -eq 1 ] && ! [[ $1 =~ ^[1-9][0-9]*$ ]]; }; then
  echo "usage: $0 [FUZZ_ITERATIONS]" >&2
  exit 2
fi
if [ $# -eq 1 ]; then
  export BRINDLE_FUZZ_ITERATIONS=$1
fi

# Line tables only (-g1): reports keep their files and lines, and the instrumented build folder stays
# a fraction of the size full debug information gives it. The compiler cache stays on: its entries are
# keyed by the sanitizer flags, so they never mix with the normal build's, and a repeated run rebuilds
# only what changed. The benchmarks are left out: no test runs them.
start=$(date +%s)
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRINDLE_SANITIZE=ON \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  -DBRINDLE_BUILD_BENCHMARKS=OFF
ninja -C "$BUILD_DIR" -j "$JOBS"
built=$(date +%s)
echo "build took $((built - start)) s"

# The tests that load the system's web libraries add leak settings of their own through CTest
# (brindle_layer_tests_leak_settings, scripts/lsan-webview.supp).
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:suppressions=$PWD/scripts/ubsan.supp

./scripts/ctest-on-display.sh "$BUILD_DIR" --output-on-failure -j "$JOBS"
echo "tests took $(( $(date +%s) - built )) s"
