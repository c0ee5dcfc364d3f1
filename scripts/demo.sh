#!/usr/bin/env bash
# Builds the plug-in and brindle-render (no tests, benchmarks or other tools) and renders the demo
# file through the plug-in into ${BUILD_DIR:-build}/demo-out.wav.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
start=$(date +%s)
BUILD_TARGETS="brindle-render Brindle_VST3 Brindle_LV2 Brindle_Standalone Brindle_AU" ./scripts/build.sh
echo "build took $(( $(date +%s) - start )) s"
"$BUILD_DIR/tools/render/brindle-render" demo/demo.flac "$BUILD_DIR/demo-out.wav"
echo "rendered $BUILD_DIR/demo-out.wav"
artefacts="$BUILD_DIR/frontend/Brindle_artefacts/RelWithDebInfo"
echo "the plug-ins: $artefacts/VST3/Brindle.vst3, $artefacts/LV2/Brindle.lv2,"
echo "  $artefacts/Standalone/Brindle and $artefacts/AU/Brindle.so"
