#!/usr/bin/env bash
# Installs every build and test dependency from Debian's packages.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends \
  build-essential cmake ninja-build pkg-config ccache git xvfb xauth \
  juce-modules-source \
  libflac-dev libvorbis-dev libogg-dev zlib1g-dev libpng-dev libjpeg-dev libgif-dev libcurl4-openssl-dev \
  libx11-dev libxext-dev libxrandr-dev libxinerama-dev libxcursor-dev libxcomposite-dev \
  libfreetype-dev libfontconfig1-dev libasound2-dev libjack-jackd2-dev libgl-dev libglu1-mesa-dev mesa-common-dev \
  libgl1-mesa-dri libglx-mesa0 \
  libgtk-3-dev libwebkit2gtk-4.0-dev \
  libzstd-dev nlohmann-json3-dev librlottie-dev libconcurrentqueue-dev libpcre2-dev libreaderwriterqueue-dev \
  libgtest-dev libgmock-dev libbenchmark-dev fonts-lato fonts-dejavu-core duktape duktape-dev \
  libfftw3-dev librubberband-dev libzita-convolver-dev \
  sox espeak-ng zstd flac libxml2-utils cmark midicsv \
  lv2-dev sordi jalv jackd2 clang-format liblo-tools python3
