#!/usr/bin/env bash
# Builds Brindle with ThreadSanitizer into ${BUILD_DIR:-build-tsan}, warnings as errors, and runs every
# test of every layer, the front end's, the tools' and the download tests included, on a virtual
# display. The first report stops its test and fails the run. The optional argument sets the build and
# test jobs (default: the number of processors), e.g. `./scripts/tsan.sh 8`.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build-tsan}

if [ $# -gt 1 ] || { [ $# -eq 1 ] && ! [[ $1 =~ ^[1-9][0-9]*$ ]]; }; then
  echo "usage: $0 [JOBS]" >&2
  exit 2
fi
JOBS=${1:-$(nproc)}
start=$(date +%s)

# Line tables only (-g1): reports keep their files and lines, and the instrumented build folder stays
# a fraction of the size full debug information gives it. The compiler cache stays on: its entries are
# keyed by the sanitizer flags, so repeated runs rebuild only what changed. The benchmarks are left
# out: no test runs them.
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRINDLE_TSAN=ON \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  -DBRINDLE_WARNINGS_AS_ERRORS=ON -DBRINDLE_BUILD_BENCHMARKS=OFF
ninja -C "$BUILD_DIR" -j "$JOBS"
built=$(date +%s)
echo "build took $((built - start)) s"

# Reports stop the process at once (exit code 66), so a report fails its test however the test ends.
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan.supp"

./scripts/ctest-on-display.sh "$BUILD_DIR" --output-on-failure --stop-on-failure -j "$JOBS"
echo "tests took $(( $(date +%s) - built )) s"
