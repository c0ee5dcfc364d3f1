#!/usr/bin/env bash
# Builds and runs, under AddressSanitizer and UndefinedBehaviorSanitizer, the tests of the layers a
# change touched: the build of scripts/sanitize.sh (flags and run options in sanitize-setup.sh) in
# ${BUILD_DIR:-build-asan}, but only those layers' test executables, so it fits in a CI run.
#
#   ./scripts/sanitize-changed.sh [BASE]
#
# The change is what differs between BASE and HEAD. BASE is the argument, else $BRINDLE_SANITIZE_BASE,
# else the merge base of HEAD with the commit the last successful run recorded in
# $BUILD_DIR/sanitized-commit, else HEAD~1.
#
# A file belongs to the layer whose folder holds it (the layers and what each links are those the
# configure step wrote to $BUILD_DIR/brindle-layers.txt); files in no layer (tests/support, cmake,
# tools, scripts) pick none. Besides the changed layers it takes the parts of the same layer that
# link a changed one (engine/core brings engine/data, engine/dsp...), which are cheap, except those
# named in $BRINDLE_SANITIZE_OWN_CHANGES_ONLY (default scripting/content: over ten minutes under the
# sanitizers), which run only for changes of their own. Layers above the changed one's are left to
# the whole run of sanitize.sh. $BRINDLE_SANITIZE_LAYERS, where set, names the layers to run in place
# of those found (e.g. "base engine/data"). The fuzz passes run at the sizes the tests give them in CI.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/sanitize-setup.sh

if [ $# -gt 1 ]; then
  echo "usage: $0 [BASE]" >&2
  exit 2
fi
record=$BUILD_DIR/sanitized-commit
if [ $# -eq 1 ]; then
  base=$1
elif [ -n "${BRINDLE_SANITIZE_BASE:-}" ]; then
  base=$BRINDLE_SANITIZE_BASE
elif [ -f "$record" ] && base=$(git merge-base HEAD "$(cat "$record")" 2>/dev/null); then
  :
else
  base=HEAD~1
  # A clone of one commit has nothing to compare with.
  if ! git rev-parse --verify --quiet "$base^{commit}" >/dev/null; then
    echo "no earlier commit to compare with: no sanitizer tests to run"
    exit 0
  fi
fi
if ! git rev-parse --verify --quiet "$base^{commit}" >/dev/null; then
  echo "$0: $base is no commit" >&2
  exit 2
fi
own_only=" ${BRINDLE_SANITIZE_OWN_CHANGES_ONLY-scripting/content} "
# The commit checked is the one the run starts at: a commit made meanwhile was not built.
checked=$(git rev-parse HEAD)

start=$(date +%s)
sanitize_configure
layers_file=$BUILD_DIR/brindle-layers.txt

# The changed layers, then the same layer's parts that link one of them, in the build's order.
declare -A changed=()
while IFS= read -r file; do
  best=""
  while read -r kind layer _; do
    if [ "$kind" = layer ] && [[ $file == "$layer"/* ]] && [ ${#layer} -gt ${#best} ]; then
      best=$layer
    fi
  done <"$layers_file"
  if [ -n "$best" ]; then
    changed[$best]=1
  fi
done < <(git diff --name-only "$base" "$checked")

selected=()
while read -r kind layer linked; do
  [ "$kind" = layer ] || continue
  if [ -n "${changed[$layer]:-}" ]; then
    selected+=("$layer")
    continue
  fi
  [[ $own_only == *" $layer "* ]] && continue
  for dep in $linked; do
    if [ -n "${changed[$dep]:-}" ] && [ "${dep%%/*}" = "${layer%%/*}" ]; then
      selected+=("$layer")
      break
    fi
  done
done <"$layers_file"

if [ -n "${BRINDLE_SANITIZE_LAYERS:-}" ]; then
  read -r -a selected <<<"$BRINDLE_SANITIZE_LAYERS"
  echo "layers named: ${selected[*]}"
else
  echo "changes since $(git rev-parse --short "$base"): layers ${selected[*]:-none}"
fi
if [ ${#selected[@]} -eq 0 ]; then
  echo "no layer changed: no sanitizer tests to run"
  echo "$checked" >"$record"
  exit 0
fi

targets=()
for layer in "${selected[@]}"; do
  target=$(awk -v l="$layer" '$1 == "tests" && $2 == l { print $3 }' "$layers_file")
  if [ -z "$target" ]; then
    echo "$layer has no test target: skipped"
  else
    targets+=("$target")
  fi
done
if [ ${#targets[@]} -eq 0 ]; then
  echo "none of the changed layers has tests: no sanitizer tests to run"
  echo "$checked" >"$record"
  exit 0
fi

ninja -C "$BUILD_DIR" -j "$JOBS" "${targets[@]}"
built=$(date +%s)
echo "build of ${targets[*]} took $((built - start)) s"

sanitize_test_options
unset BRINDLE_FUZZ_ITERATIONS
labels=$(IFS='|'; echo "${targets[*]}")
./scripts/ctest-on-display.sh "$BUILD_DIR" --output-on-failure -j "$JOBS" -L "^($labels)\$"
echo "tests took $(( $(date +%s) - built )) s"
echo "$checked" >"$record"
