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

# The compiler cache stays on: its entries are keyed by the sanitizer flags, so they never mix with the
# normal build's, and a repeated run rebuilds only what changed. The benchmarks are left out: no test
# runs them.
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRINDLE_SANITIZE=ON -DBRINDLE_BUILD_BENCHMARKS=OFF
ninja -C "$BUILD_DIR" -j "$JOBS"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

ctest_cmd="cd '$BUILD_DIR' && ctest --output-on-failure -j $JOBS"
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
  xvfb-run -a bash -c "$ctest_cmd"
else
  bash -c "$ctest_cmd"
fi
