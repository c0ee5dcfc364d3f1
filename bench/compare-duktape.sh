#!/usr/bin/env bash
# Runs each script of bench/scripts through norvoscript-run and through Debian's duk (package
# duktape) and prints the median whole-process wall and CPU times and how many times faster
# norvoscript-run is.
#
#   bench/compare-duktape.sh [BUILD_DIR] [RUNS]     (defaults: build, 5)
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build}"
runs="${2:-5}"
norvo="$build/scripting/engine/norvoscript-run"

if [ ! -x "$norvo" ]; then echo "compare-duktape: no $norvo; build first" >&2; exit 1; fi
if ! command -v duk > /dev/null; then echo "compare-duktape: no duk; apt-get install duktape" >&2; exit 1; fi

# median wall and CPU (user + system) times in milliseconds of RUNS runs of a command, as "wall cpu";
# the output must not change between runs
median_ms() {
    local walls=() cpus=() real user sys
    local TIMEFORMAT='%3R %3U %3S'
    for _ in $(seq "$runs"); do
        read -r real user sys < <({ time "$@" > /dev/null; } 2>&1)
        walls+=($(awk -v r="$real" 'BEGIN { printf "%d", r * 1000 }'))
        cpus+=($(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%d", (u + s) * 1000 }'))
    done
    local middle=$(( (runs + 1) / 2 ))
    echo "$(printf '%s\n' "${walls[@]}" | sort -n | sed -n "${middle}p") $(printf '%s\n' "${cpus[@]}" | sort -n | sed -n "${middle}p")"
}

printf '%-12s %10s %10s %8s %10s %10s %8s\n' script "norvo ms" "duk ms" ratio "norvo cpu" "duk cpu" "cpu ratio"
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

    read -r norvo_ms norvo_cpu < <(median_ms "$norvo" "$script")
    read -r duk_ms duk_cpu < <(median_ms duk "$script")
    awk -v n="$name" -v a="$norvo_ms" -v b="$duk_ms" -v c="$norvo_cpu" -v d="$duk_cpu" \
        'BEGIN { printf "%-12s %10d %10d %8.2f %10d %10d %8.2f\n", n, a, b, b / (a > 0 ? a : 1), c, d, d / (c > 0 ? c : 1) }'
done

exit $status
