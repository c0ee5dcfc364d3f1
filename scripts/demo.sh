#!/usr/bin/env bash
# Builds Brindle and renders the demo file through the plug-in into ${BUILD_DIR:-build}/demo-out.wav.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
./scripts/build.sh
"$BUILD_DIR/tools/render/brindle-render" demo/demo.flac "$BUILD_DIR/demo-out.wav"
echo "rendered $BUILD_DIR/demo-out.wav"
