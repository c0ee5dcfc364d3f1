#!/usr/bin/env bash
# Renders one file through the plug-in (brindle-render) and through the same effect chain written
# directly with juce::dsp (brindle-direct-render) at 32, 64 and 512-sample blocks, the two taking
# turns, and prints the median whole-process wall and CPU times and the plug-in's share of the
# direct chain's time.
#
#   bench/compare-direct-chain.sh [BUILD_DIR] [RUNS] [INPUT]   (defaults: build, 5, a minute of
#                                                               stereo noise made with sox)
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build}"
runs="${2:-5}"
product="$build/tools/render/brindle-render"
direct="$build/bench/brindle-direct-render"

for exe in "$product" "$direct"; do
    if [ ! -x "$exe" ]; then echo "compare-direct-chain: no $exe; build first" >&2; exit 1; fi
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
input="${3:-}"

if [ -z "$input" ]; then
    if ! command -v sox > /dev/null; then echo "compare-direct-chain: no sox; give an input file" >&2; exit 1; fi
    input="$work/noise.wav"
    sox -n -r 44100 -c 2 -b 16 "$input" synth 60 whitenoise vol 0.5
fi

# shellcheck source=bench/whole-process-timing.sh
source "$here/whole-process-timing.sh"

printf '%-6s %12s %12s %8s %12s %12s %8s\n' block "product ms" "direct ms" share "product cpu" "direct cpu" "cpu share"

for block in 32 64 512; do
    product_walls=() product_cpus=() direct_walls=() direct_cpus=()

    # the two take turns, so that a change of the machine's load falls on both alike
    for _ in $(seq "$runs"); do
        read -r wall cpu < <(time_ms "$product" "$input" "$work/product.wav" --block "$block")
        product_walls+=("$wall") product_cpus+=("$cpu")
        read -r wall cpu < <(time_ms "$direct" "$input" "$work/direct.wav" --block "$block")
        direct_walls+=("$wall") direct_cpus+=("$cpu")
    done

    pw="$(median "${product_walls[@]}")" pc="$(median "${product_cpus[@]}")"
    dw="$(median "${direct_walls[@]}")" dc="$(median "${direct_cpus[@]}")"
    awk -v n="$block" -v a="$pw" -v b="$dw" -v c="$pc" -v d="$dc" \
        'BEGIN { printf "%-6s %12d %12d %8.2f %12d %12d %8.2f\n", n, a, b, a / (b > 0 ? b : 1), c, d, c / (d > 0 ? d : 1) }'
done
