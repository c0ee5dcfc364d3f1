#!/usr/bin/env bash
# Lists every tracked C++ file that clang-format would change and fails if there is one.
# The tree holds no generated or third-party sources, so every tracked .cpp and .h is checked.
set -euo pipefail
cd "$(dirname "$0")/.."

CLANG_FORMAT=${CLANG_FORMAT:-clang-format}
if ! command -v "$CLANG_FORMAT" >/dev/null 2>&1; then
  echo "check-format: $CLANG_FORMAT not found (./scripts/install-deps.sh installs it)" >&2
  exit 2
fi
if [ ! -f .clang-format ]; then
  echo "check-format: no .clang-format in $PWD" >&2
  exit 2
fi

# Other majors lay some constructs out differently; CI runs Debian 12's clang-format 14.
version=$("$CLANG_FORMAT" --version | sed -n 's/.*version \([0-9]*\)\..*/\1/p')
if [ "$version" != "14" ]; then
  echo "check-format: $CLANG_FORMAT is version ${version:-unknown}; the format is the one clang-format 14 writes" >&2
fi

# One line per file on stdout: "bad FILE" for a file clang-format would change, "error FILE: ..."
# when clang-format could not check it (an unreadable config, say). A clean batch takes one call;
# only a batch that fails is checked file by file to tell the two apart.
check_files() {
  if "$CLANG_FORMAT" --style=file --dry-run -Werror "$@" >/dev/null 2>&1; then
    return 0
  fi
  for f in "$@"; do
    if ! out=$("$CLANG_FORMAT" --style=file --dry-run -Werror "$f" 2>&1); then
      if grep -q -- '-Wclang-format-violations' <<<"$out"; then
        echo "bad $f"
      else
        echo "error $f: $(head -n 1 <<<"$out")"
      fi
    fi
  done
}
export -f check_files
export CLANG_FORMAT

results=$(git ls-files -z -- '*.cpp' '*.h' | xargs -0 -r -P "${JOBS:-$(nproc)}" -n 16 bash -c 'check_files "$@"' _ | sort)
checked=$(git ls-files -- '*.cpp' '*.h' | wc -l)

if grep -q '^error ' <<<"$results"; then
  sed -n 's/^error //p' <<<"$results" >&2
  echo "check-format: clang-format failed on the files above" >&2
  exit 2
fi

bad=$(sed -n 's/^bad //p' <<<"$results")
if [ -n "$bad" ]; then
  echo "$bad"
  echo "check-format: $(wc -l <<<"$bad") of $checked files differ from .clang-format's layout;" \
    "fix them with: ./scripts/check-format.sh | xargs $CLANG_FORMAT -i" >&2
  exit 1
fi

echo "check-format: all $checked files are formatted"
