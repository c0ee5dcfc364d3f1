#!/usr/bin/env bash
# Runs ctest in the build folder named first, with the remaining arguments. Where no display is set,
# a virtual 24-bit screen with GLX stands in, so the interface tests draw true colours and OpenGL
# runs on Mesa. The server never resets: tests run in parallel and start and end at random, and a
# test that connects while the server resets after the last one left loses its connection (SIGPIPE).
set -euo pipefail
build_dir=$1
shift
cd "$build_dir"
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24 +extension GLX -noreset" ctest "$@"
fi
exec ctest "$@"
