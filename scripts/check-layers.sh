#!/usr/bin/env bash
# Fails when a file includes a layer above its own. The layers, lowest first, as LAYERS.md
# describes them; inside a layer, its parts stand in the order CMake links them. A layer's tests
# (its tests/ folders) count as the layer; the shared tests/support belongs to none.
set -euo pipefail
cd "$(dirname "$0")/.."

# One layer a line; a part is "layer/part" and stands after the parts before it.
order="base
codec
engine/core engine/data engine/dsp engine/modules engine/resources engine/sampler
ui/toolkit ui/css ui/docs ui/dialogs
norvoscript
patchgraph/core patchgraph/nodes patchgraph/editor
scripting/api scripting/content
panels
frontend
tools
bench"

found=$(git ls-files -z -- '*.h' '*.cpp' '*.mm' \
  | xargs -0 -r grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]+/' \
  | awk -v order="$order" '
    BEGIN {
      n = split(order, lines, "\n")
      for (i = 1; i <= n; i++) {
        m = split(lines[i], parts, " ")
        for (j = 1; j <= m; j++) {
          split(parts[j], p, "/")
          rank[p[1]] = i
          if (p[2] != "") subrank[parts[j]] = j
        }
      }
    }
    # The layer and part of a path, "" when it is in none (a test support folder).
    function layerOf(path,   p) {
      split(path, p, "/")
      return (p[1] in rank) ? p[1] : ""
    }
    function partOf(path,   p) {
      split(path, p, "/")
      return ((p[1] "/" p[2]) in subrank) ? p[1] "/" p[2] : ""
    }
    {
      file = $0; sub(/:.*/, "", file)
      line = $0; sub(/^[^:]*:/, "", line); num = line; sub(/:.*/, "", num)
      inc = line; sub(/^[^"]*"/, "", inc); sub(/".*/, "", inc)
      from = layerOf(file); to = layerOf(inc)
      if (from == "" || to == "") next
      if (rank[to] > rank[from]) {
        printf "%s:%s: includes %s: %s may not include %s, which stands above it\n", file, num, inc, from, to
      } else if (from == to) {
        fp = partOf(file); tp = partOf(inc)
        if (fp != "" && tp != "" && subrank[tp] > subrank[fp])
          printf "%s:%s: includes %s: %s may not include %s, which stands above it\n", file, num, inc, fp, tp
      }
    }')

if [ -n "$found" ]; then
  echo "$found"
  echo "check-layers: a file includes a layer above its own (LAYERS.md gives the order)" >&2
  exit 1
fi
echo "check-layers: every include points to its own layer or one below"
