#!/usr/bin/env bash
# Builds Brindle with ThreadSanitizer into ${BUILD_DIR:-build-tsan}, warnings as errors, and runs every
# test of every layer, the front end's, the tools' and the download tests included, on a virtual
# display. A report stops its test, and the first failing test stops the run; with --keep-going every
# test runs to its end and the run lists the failed ones. The optional number sets the build and test
# jobs (default: the number of processors), e.g. `./scripts/tsan.sh --keep-going 8`.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build-tsan}

usage() {
  echo "usage: $0 [--keep-going] [JOBS]" >&2
  exit 2
}

STOP=(--stop-on-failure)
JOBS=$(nproc)
jobs_given=0

for arg in "$@"; do
  if [ "$arg" = --keep-going ] && [ ${#STOP[@]} -gt 0 ]; then
    STOP=()
  elif [[ $arg =~ ^[1-9][0-9]*$ ]] && [ $jobs_given -eq 0 ]; then
    JOBS=$arg
    jobs_given=1
  else
    usage
  fi
done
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

./scripts/ctest-on-display.sh "$BUILD_DIR" --output-on-failure "${STOP[@]}" -j "$JOBS"
echo "tests took $(( $(date +%s) - built )) s"
