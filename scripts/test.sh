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

ctest_cmd="cd '$BUILD_DIR' && ctest --output-on-failure -j $(nproc)"
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
  # A 24-bit screen with GLX, so the interface tests draw true colours and OpenGL runs on Mesa.
  xvfb-run -a -s "-screen 0 1280x1024x24 +extension GLX" bash -c "$ctest_cmd"
else
  bash -c "$ctest_cmd"
fi
echo "tests took $(( $(date +%s) - built )) s"
