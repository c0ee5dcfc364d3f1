#!/usr/bin/env bash
# Runs each script of bench/scripts and bench/scripts2 (or of the folders named) through norvoscript-run, through Debian's duk (package
# duktape) and, where node is installed, through node --jitless (its bytecode interpreter with
# every compiler off), and prints the median whole-process wall and CPU times and how many times
# faster norvoscript-run is than each.
#
#   bench/compare-duktape.sh [BUILD_DIR] [RUNS] [FOLDER...]     (defaults: build, 5, scripts scripts2)
#
# bench/scripts holds small measures of one feature each; bench/scripts2 classic small programs.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build}"
runs="${2:-5}"
shift $(( $# < 2 ? $# : 2 ))
folders=("$@")
if [ ${#folders[@]} = 0 ]; then folders=("$here/scripts" "$here/scripts2"); fi
norvo="$build/norvoscript/norvoscript-run"

if [ ! -x "$norvo" ]; then echo "compare-duktape: no $norvo; build first" >&2; exit 1; fi
if ! command -v duk > /dev/null; then echo "compare-duktape: no duk; apt-get install duktape" >&2; exit 1; fi

# node has no print of its own: one is given to it before the script runs
with_node=0
node_print=""

if command -v node > /dev/null; then
    with_node=1
    node_print="$(mktemp --suffix=.js)"
    trap 'rm -f "$node_print"' EXIT
    echo 'globalThis.print = (...items) => console.log (items.join (" "));' > "$node_print"
fi

# (its warning about a flag that --jitless turns off is dropped)
run_node() { node --jitless --require "$node_print" "$@" 2> /dev/null; }

# shellcheck source=bench/whole-process-timing.sh
source "$here/whole-process-timing.sh"

# how many times faster norvo is, to two places
ratio() { awk -v ours="$1" -v theirs="$2" 'BEGIN { printf "%.2f", theirs / (ours > 0 ? ours : 1) }'; }

if [ $with_node = 1 ]; then
    printf '%-21s %8s %8s %7s %8s %7s | %9s %8s %7s %8s %7s\n' script "norvo ms" "duk ms" "x duk" "node ms" "x node" \
        "norvo cpu" "duk cpu" "x duk" "node cpu" "x node"
else
    printf '%-21s %8s %8s %7s | %9s %8s %7s\n' script "norvo ms" "duk ms" "x duk" "norvo cpu" "duk cpu" "x duk"
fi

status=0

scripts=()
for folder in "${folders[@]}"; do
    if [ ! -d "$folder" ]; then folder="$here/$folder"; fi
    if [ ! -d "$folder" ]; then echo "compare-duktape: no folder $folder" >&2; exit 1; fi
    scripts+=("$folder"/*.js)
done

for script in "${scripts[@]}"; do
    name="$(basename "$script" .js)"
    ours="$("$norvo" "$script")"
    theirs="$(duk "$script")"

    if [ "$ours" != "$theirs" ]; then
        echo "compare-duktape: $name prints '$ours' here but '$theirs' in duk" >&2
        status=1
        continue
    fi

    if [ $with_node = 1 ] && [ "$ours" != "$(run_node "$script")" ]; then
        echo "compare-duktape: $name prints '$ours' here but '$(run_node "$script")' in node" >&2
        status=1
        continue
    fi

    # the interpreters take turns, so that a change of the machine's load falls on all alike
    norvo_walls=() norvo_cpus=() duk_walls=() duk_cpus=() node_walls=() node_cpus=()

    for _ in $(seq "$runs"); do
        read -r wall cpu < <(time_ms "$norvo" "$script")
        norvo_walls+=("$wall") norvo_cpus+=("$cpu")
        read -r wall cpu < <(time_ms duk "$script")
        duk_walls+=("$wall") duk_cpus+=("$cpu")

        if [ $with_node = 1 ]; then
            read -r wall cpu < <(time_ms run_node "$script")
            node_walls+=("$wall") node_cpus+=("$cpu")
        fi
    done

    norvo_ms="$(median "${norvo_walls[@]}")" norvo_cpu="$(median "${norvo_cpus[@]}")"
    duk_ms="$(median "${duk_walls[@]}")" duk_cpu="$(median "${duk_cpus[@]}")"

    if [ $with_node = 1 ]; then
        node_ms="$(median "${node_walls[@]}")" node_cpu="$(median "${node_cpus[@]}")"
        printf '%-21s %8d %8d %7s %8d %7s | %9d %8d %7s %8d %7s\n' "$name" "$norvo_ms" "$duk_ms" "$(ratio "$norvo_ms" "$duk_ms")" \
            "$node_ms" "$(ratio "$norvo_ms" "$node_ms")" "$norvo_cpu" "$duk_cpu" "$(ratio "$norvo_cpu" "$duk_cpu")" \
            "$node_cpu" "$(ratio "$norvo_cpu" "$node_cpu")"
    else
        printf '%-21s %8d %8d %7s | %9d %8d %7s\n' "$name" "$norvo_ms" "$duk_ms" "$(ratio "$norvo_ms" "$duk_ms")" \
            "$norvo_cpu" "$duk_cpu" "$(ratio "$norvo_cpu" "$duk_cpu")"
    fi
done

exit $status
