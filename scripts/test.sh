#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test. With clang present it also
# builds the libFuzzer targets. Exits non-zero on any failure.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"

export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Tests never touch the user's own registry.
export ZELCAM_REGISTRY=${ZELCAM_REGISTRY:-$(mktemp -d /tmp/zelcam-test-registry-XXXXXX)}

"$top/scripts/build.sh" "$top/build-test" -DZELCAM_SANITIZE=ON

if command -v clang++ >/dev/null 2>&1; then
  CC=clang CXX=clang++ cmake -S "$top" -B "$top/build-fuzz" -G Ninja \
    -DZELCAM_FUZZ_ONLY=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$top/build-fuzz" --target fuzzers --parallel "$(nproc)"
fi

ctest --test-dir "$top/build-test" --output-on-failure --parallel "$(nproc)" --timeout 600

# The streaming path once more under ThreadSanitizer: frames are converted on
# a streaming thread while device requests run on others; and the
# measurement core, whose frame work runs in bands on worker threads.
"$top/scripts/build.sh" "$top/build-tsan" -DZELCAM_TSAN=ON -DZELCAM_BENCH=OFF --target test_usbcamd \
  --target test_measure_core
TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1} \
  "$top/build-tsan/platform/usbcamd/test_usbcamd" --gtest_filter='ClassLibraryTest.*'
TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1} \
  "$top/build-tsan/measure/core/test_measure_core" --gtest_filter='Convolution*:ProcessSum*:AccumulationStep*'
