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
norvo="$build/norvoscript/norvoscript-run"

if [ ! -x "$norvo" ]; then echo "compare-duktape: no $norvo; build first" >&2; exit 1; fi
if ! command -v duk > /dev/null; then echo "compare-duktape: no duk; apt-get install duktape" >&2; exit 1; fi

# wall and CPU (user + system) times in milliseconds of one run of a command, as "wall cpu"
time_ms() {
    local real user sys
    local TIMEFORMAT='%3R %3U %3S'
    read -r real user sys < <({ time "$@" > /dev/null; } 2>&1)
    awk -v r="$real" -v u="$user" -v s="$sys" 'BEGIN { printf "%d %d\n", r * 1000, (u + s) * 1000 }'
}

median() { printf '%s\n' "$@" | sort -n | sed -n "$(( ($# + 1) / 2 ))p"; }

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

    # the two take turns, so that a change of the machine's load falls on both alike
    norvo_walls=() norvo_cpus=() duk_walls=() duk_cpus=()

    for _ in $(seq "$runs"); do
        read -r wall cpu < <(time_ms "$norvo" "$script")
        norvo_walls+=("$wall") norvo_cpus+=("$cpu")
        read -r wall cpu < <(time_ms duk "$script")
        duk_walls+=("$wall") duk_cpus+=("$cpu")
    done

    norvo_ms="$(median "${norvo_walls[@]}")" norvo_cpu="$(median "${norvo_cpus[@]}")"
    duk_ms="$(median "${duk_walls[@]}")" duk_cpu="$(median "${duk_cpus[@]}")"
    awk -v n="$name" -v a="$norvo_ms" -v b="$duk_ms" -v c="$norvo_cpu" -v d="$duk_cpu" \
        'BEGIN { printf "%-12s %10d %10d %8.2f %10d %10d %8.2f\n", n, a, b, b / (a > 0 ? a : 1), c, d, d / (c > 0 ? c : 1) }'
done

exit $status
