#!/usr/bin/env bash
# Lays out 200 and 1,000 flex boxes in rows of ten 1,000 times at alternating widths with
# brindle-flexbox-page and, where Debian's chromium is installed, in headless Chromium, the two
# taking turns, for each page: bench/flexbox-page.html and bench/flexbox-rows-page.html (padded
# rows with space between their cells, their sheets set before the rows are added). Prints the median time of the passes as each measures
# it, the median whole-process wall time, and how many times Chromium's time ours takes.
#
#   bench/compare-chromium-flexbox.sh [BUILD_DIR] [RUNS] [PASSES]   (defaults: build, 5, 1000)
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build}"
runs="${2:-5}"
passes="${3:-1000}"
ours="$build/bench/brindle-flexbox-page"

if [ ! -x "$ours" ]; then echo "compare-chromium-flexbox: no $ours; build first" >&2; exit 1; fi

browser="$(command -v chromium || true)"
if [ -z "$browser" ]; then echo "compare-chromium-flexbox: no chromium; timing brindle-flexbox-page alone" >&2; fi

# The browser keeps its profile, caches and crash reports in a scratch folder of its own, never in
# the user's home, and each run starts on a fresh one.
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

# shellcheck source=bench/whole-process-timing.sh
source "$here/whole-process-timing.sh"
now_ms() { date +%s%3N; }

# "PASSES_MS WALL_MS" of one run of BOXES PAGE; the passes' time is the first number the program prints
run_ours() {
    local start out
    start="$(now_ms)"
    out="$("$ours" "$1" "$passes" "$2")"
    echo "${out%% ms*} $(( $(now_ms) - start ))"
}

run_browser() {
    local start out
    rm -rf "$scratch/home"
    mkdir -p "$scratch/home"
    start="$(now_ms)"
    out="$(HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/config" XDG_CACHE_HOME="$scratch/home/cache" \
        "$browser" --headless=new --no-sandbox --disable-gpu --user-data-dir="$scratch/home/profile" \
        --dump-dom "file://$here/$2.html?boxes=$1&passes=$passes" 2> /dev/null \
        | sed -n 's/.*<pre id="result">\([0-9.]*\) ms.*/\1/p')"
    if [ -z "$out" ]; then echo "compare-chromium-flexbox: the browser wrote no time into the page" >&2; fi
    echo "${out:-0} $(( $(now_ms) - start ))"
}

printf '%-18s %-6s %12s %12s %8s %12s %12s %8s\n' page boxes "ours ms" "chromium ms" ratio "ours wall" "chr. wall" "ratio"

for page in flexbox-page flexbox-rows-page; do for boxes in 200 1000; do
    our_passes=() our_walls=() browser_passes=() browser_walls=()

    for _ in $(seq "$runs"); do
        read -r p w < <(run_ours "$boxes" "$page")
        our_passes+=("$p") our_walls+=("$w")

        if [ -n "$browser" ]; then
            read -r p w < <(run_browser "$boxes" "$page")
            browser_passes+=("$p") browser_walls+=("$w")
        fi
    done

    op="$(median "${our_passes[@]}")" ow="$(median "${our_walls[@]}")"
    bp=0 bw=0

    if [ -n "$browser" ]; then
        bp="$(median "${browser_passes[@]}")" bw="$(median "${browser_walls[@]}")"
    fi

    awk -v page="$page" -v n="$boxes" -v a="$op" -v b="$bp" -v c="$ow" -v d="$bw" \
        'BEGIN { printf "%-18s %-6s %12.1f %12.1f %8s %12d %12d %8s\n", page, n, a, b, (b > 0 ? sprintf ("%.2f", a / b) : "-"), c, d, (d > 0 ? sprintf ("%.2f", c / d) : "-") }'
done; done
