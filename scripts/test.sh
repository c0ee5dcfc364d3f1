#!/usr/bin/env bash
# Builds Brindle and runs every test. A virtual display stands in for a screen where one is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
start=$(date +%s)
# The build fails on a warning in our own code (build.sh), so the tree stays warning-free.
./scripts/build.sh "$@"
built=$(date +%s)
echo "build took $((built - start)) s"

./scripts/ctest-on-display.sh "$BUILD_DIR" --output-on-failure -j "$(nproc)"
echo "tests took $(( $(date +%s) - built )) s"
