#!/usr/bin/env bash
# Builds Brindle with AddressSanitizer and UndefinedBehaviorSanitizer into ${BUILD_DIR:-build-asan} and
# runs every test with leak checking on; the first report stops its test. An optional argument sets the
# inputs of every fuzz pass (BRINDLE_FUZZ_ITERATIONS), e.g. `./scripts/sanitize.sh 20000`.
# The flags and run options are in scripts/sanitize-setup.sh; scripts/sanitize-changed.sh runs the
# same build for the layers a change touched.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/sanitize-setup.sh

if [ $# -gt 1 ] || { [ $# -eq 1 ] && ! [[ $1 =~ ^[1-9][0-9]*$ ]]; }; then
  echo "usage: $0 [FUZZ_ITERATIONS]" >&2
  exit 2
fi
if [ $# -eq 1 ]; then
  export BRINDLE_FUZZ_ITERATIONS=$1
fi

start=$(date +%s)
sanitize_configure
ninja -C "$BUILD_DIR" -j "$JOBS"
built=$(date +%s)
echo "build took $((built - start)) s"

sanitize_test_options
./scripts/ctest-on-display.sh "$BUILD_DIR" --output-on-failure -j "$JOBS"
echo "tests took $(( $(date +%s) - built )) s"
