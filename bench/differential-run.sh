#!/usr/bin/env bash
# Differential run of the interpreter: builds norvoscript-run of an earlier commit beside this
# build's, runs the script corpus (the interpreter's test scripts, the benchmark scripts, the
# product's scripts, the cases in bench/differential/cases) and COUNT generated programs through
# both, and fails when any output, error text or exit code differs by a byte.
#
#   bench/differential-run.sh BASE_REV [BUILD_DIR] [COUNT] [SEED]     (defaults: build, 5000, 1)
#
# The earlier commit is checked out and built in BUILD_DIR/differential-base, or in the worktree
# that DIFFERENTIAL_BASE names; DIFFERENTIAL_BASE_RUNNER names a norvoscript-run already built
# from it instead, which is then used as it is (a build nobody may touch).
set -euo pipefail

if [ $# -lt 1 ]; then echo "usage: differential-run.sh BASE_REV [BUILD_DIR] [COUNT] [SEED]" >&2; exit 2; fi

here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/.." && pwd)"
base_rev="$1"
build="$(cd "${2:-$repo/build}" && pwd)"
count="${3:-5000}"
seed="${4:-1}"
runner=norvoscript/norvoscript-run
# Where commits from before the language had a folder of its own built it.
earlier_runner=scripting/engine/norvoscript-run
base="${DIFFERENTIAL_BASE:-$build/differential-base}"
work="$build/differential-work"

ninja -C "$build" -j6 -l 12 norvoscript-run > /dev/null

old_runner="${DIFFERENTIAL_BASE_RUNNER:-}"

if [ -z "$old_runner" ]; then
    if [ ! -d "$base" ]; then git -C "$repo" worktree add --detach "$base" "$base_rev" > /dev/null; fi
    git -C "$base" checkout --quiet --detach "$base_rev"

    if [ ! -f "$base/build/build.ninja" ]; then
        (cd "$base" && CCACHE_BASEDIR="$base" cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null)
    fi
    (cd "$base" && CCACHE_BASEDIR="$base" ninja -C build -j6 -l 12 norvoscript-run > /dev/null)
    old_runner="$base/build/$runner"
    if [ ! -x "$old_runner" ]; then old_runner="$base/build/$earlier_runner"; fi
elif [ ! -x "$old_runner" ]; then
    echo "differential-run: no runner $old_runner" >&2
    exit 2
fi

rm -rf "$work"
mkdir -p "$work/scripts"
python3 "$here/differential/generate-programs.py" "$work/scripts" "$count" "$seed"

corpus=("$repo"/norvoscript/tests/scripts/*.js "$repo"/bench/scripts/*.js "$repo"/bench/scripts2/*.js "$repo"/resources/scripts/*.js "$here"/differential/cases/*.js)
for script in "${corpus[@]}"; do cp "$script" "$work/scripts/corpus-$(basename "$script")"; done

# one script through both runners: its output with the error output and the exit code after it;
# only a script whose two runs differ leaves files behind. An object turned into text shows its
# address, which differs from run to run: addresses are masked.
compare_one() {
    local script="$1" name old new
    name="$(basename "$script" .js)"
    old="$( (timeout 120 "$OLD_RUNNER" "$script" 2>&1; echo "exit $?") | sed 's/Object 0x[0-9a-f]*/Object 0x?/g')"
    new="$( (timeout 120 "$NEW_RUNNER" "$script" 2>&1; echo "exit $?") | sed 's/Object 0x[0-9a-f]*/Object 0x?/g')"
    if [ "$old" != "$new" ]; then
        printf '%s\n' "$old" > "$WORK/$name.old"
        printf '%s\n' "$new" > "$WORK/$name.new"
        echo "$name"
    fi
}
export -f compare_one
export OLD_RUNNER="$old_runner" NEW_RUNNER="$build/$runner" WORK="$work"

differing="$(find "$work/scripts" -name '*.js' | sort | xargs -P 6 -I{} bash -c 'compare_one "$1"' _ {} | sort)"
total="$(find "$work/scripts" -name '*.js' | wc -l)"

if [ -n "$differing" ]; then
    echo "differential-run: $(echo "$differing" | wc -l) of $total scripts differ from $base_rev (outputs in $work):"
    echo "$differing" | head -20
    exit 1
fi

echo "differential-run: all $total scripts (${#corpus[@]} of the corpus, $count generated with seed $seed) give byte-identical output, error texts and exit codes with $base_rev"
rm -rf "$work"
