#!/usr/bin/env bash
# Configures and builds Brindle into ${BUILD_DIR:-build}. Extra arguments go to CMake; BUILD_TARGETS
# names the targets to build (everything by default).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
# Every command builds with the same flags, a warning in our own code failing it: the tree is
# warning-free on the one compiler the README names, and a flag that differed between the demo and
# the tests would compile every object twice.
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRINDLE_WARNINGS_AS_ERRORS=ON "$@"
# shellcheck disable=SC2086
ninja -C "$BUILD_DIR" ${BUILD_TARGETS:-}
