#!/usr/bin/env bash
# The include rule of HACKING.md: product code (platform/, driver/, proxy/,
# viewers/, measure/, outside their tests/ folders) never includes the
# simulated hardware (sim/) or test code, and platform/ never includes the
# rooms above it. Prints each offending line; non-zero when there is one.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

product_files() {
  find "$@" -type d -name tests -prune -o -type f \( -name '*.cpp' -o -name '*.h' \) -print | sort
}

# file:line:text of the includes in the files that match the pattern.
includes_matching() {
  local pattern=$1
  shift
  product_files "$@" | xargs -r grep -HnE "^[[:space:]]*#[[:space:]]*include[[:space:]]*[<\"]($pattern)" || true
}

status=0
report() {
  local rule=$1 found=$2
  if [ -n "$found" ]; then
    echo "Include rule broken: $rule"
    echo "$found" | sed 's/^/  /'
    status=1
  fi
}

report "product code includes the simulated hardware or test code" \
  "$(includes_matching 'sim/|[^">]*/tests/|gtest/|gmock/|benchmark/' platform driver proxy viewers measure)"
report "platform/ includes the system's code above it" \
  "$(includes_matching 'driver/|proxy/|viewers/|measure/' platform)"

[ "$status" -eq 0 ] && echo "Include rules kept: product code includes no sim/ or test code; platform/ nothing above it."
exit "$status"
