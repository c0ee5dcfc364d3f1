#!/usr/bin/env bash
# Runs each script of bench/scripts through norvoscript-run and through Debian's duk (package
# duktape) and prints the median whole-process times and how many times faster norvoscript-run is.
#
#   bench/compare-duktape.sh [BUILD_DIR] [RUNS]     (defaults: build, 5)
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build}"
runs="${2:-5}"
norvo="$build/scripting/engine/norvoscript-run"

if [ ! -x "$norvo" ]; then echo "compare-duktape: no $norvo; build first" >&2; exit 1; fi
if ! command -v duk > /dev/null; then echo "compare-duktape: no duk; apt-get install duktape" >&2; exit 1; fi

# median wall time in milliseconds of RUNS runs of a command; the output must not change between runs
median_ms() {
    local times=() start end
    for _ in $(seq "$runs"); do
        start=$(date +%s%N)
        "$@" > /dev/null
        end=$(date +%s%N)
        times+=($(( (end - start) / 1000000 )))
    done
    printf '%s\n' "${times[@]}" | sort -n | sed -n "$(( (runs + 1) / 2 ))p"
}

printf '%-12s %10s %10s %8s\n' script "norvo ms" "duk ms" ratio
status=0

for script in "$here"/scripts/*.js; do
    name="$(basename "$script" .js)"
    ours="$("$norvo" "$script")"
    theirs="$(duk "$script")"

    if [ "$ours" != "$theirs" ]; then
        echo "compare-duktape: $name prints '$ours' here but '$theirs' in duk" >&2
        status=1
        continue
    fi

    norvo_ms=$(median_ms "$norvo" "$script")
    duk_ms=$(median_ms duk "$script")
    awk -v n="$name" -v a="$norvo_ms" -v b="$duk_ms" 'BEGIN { printf "%-12s %10d %10d %8.2f\n", n, a, b, b / (a > 0 ? a : 1) }'
done

exit $status
