#!/usr/bin/env bash
# Builds brindle-screenshot and renders the editor of a new instance into docs/interface.png, and the
# editor of its network "script_fx1" into docs/network.png, and the workbench's window into
# docs/workbench.png. It always runs on a virtual display, so
# the pictures do not depend on the desktop's scaling.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
ninja -C "$BUILD_DIR" brindle-screenshot brindle-workbench
mkdir -p docs
xvfb-run -a -s "-screen 0 1280x1024x24" "$BUILD_DIR/tools/screenshot/brindle-screenshot" docs/interface.png
echo "rendered docs/interface.png"
xvfb-run -a -s "-screen 0 1280x1024x24" "$BUILD_DIR/tools/screenshot/brindle-screenshot" --network script_fx1 docs/network.png
echo "rendered docs/network.png"
xvfb-run -a -s "-screen 0 1920x1080x24" "$BUILD_DIR/tools/workbench/brindle-workbench" --quit-after 4000 --screenshot docs/workbench.png
echo "rendered docs/workbench.png"
