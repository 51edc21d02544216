#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs one of them.
# Usage: scripts/fuzz.sh NAME [seconds]   (NAME as in fuzz_NAME, e.g. registry_hive)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
name=${1:?usage: scripts/fuzz.sh NAME [seconds]}
seconds=${2:-60}
CC=clang CXX=clang++ cmake -S "$top" -B "$top/build-fuzz" -G Ninja -DZELCAM_FUZZ_ONLY=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$top/build-fuzz" --target "fuzz_$name"
corpus=$(find "$top" -path "*/tests/corpus/$name" -type d -not -path "*/build*" | head -n 1)
work=$(mktemp -d)
"$top/build-fuzz/$(cd "$top/build-fuzz" && find . -name "fuzz_$name" -type f | head -n 1)" \
  -max_total_time="$seconds" "$work" "$corpus"
echo "New inputs are in $work; copy the interesting ones into $corpus."
