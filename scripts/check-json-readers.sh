#!/usr/bin/env bash
# Fails when code outside the tests reads JSON with JUCE's parser: it recurses once per level of
# nesting, so a text from outside could overflow the stack. Such text goes through the checked
# reader (base/CheckedJson.h), which bounds its depth and size.
set -euo pipefail
cd "$(dirname "$0")/.."

found=$(git ls-files -z -- '*.cpp' '*.h' ':!:tests/**' ':!:**/tests/**' \
  | xargs -0 -r grep -nE 'JSON::(parse|fromString)[[:space:]]*\(' || true)

if [ -n "$found" ]; then
  echo "$found"
  echo "check-json-readers: read JSON through norvo::parseCheckedJson, not JUCE's parser" >&2
  exit 1
fi
echo "check-json-readers: no code outside the tests calls JUCE's JSON parser"
