#!/usr/bin/env bash
# Installs what is missing, checks the include rule between the rooms,
# builds with AddressSanitizer and UndefinedBehaviorSanitizer, and runs
# every test. With clang present it also builds the libFuzzer targets.
# Exits non-zero on any failure.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
# The include rule first: it takes a moment and needs no build.
"$top/scripts/check-layers.sh"

export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Tests never touch the user's own registry: they get a private one, removed
# at the end, so that runs side by side never share one and none is left.
if [ -z "${ZELCAM_REGISTRY:-}" ]; then
  ZELCAM_REGISTRY=$(mktemp -d "${TMPDIR:-/tmp}/zelcam-test-registry-XXXXXX")
  trap 'rm -rf "$ZELCAM_REGISTRY"' EXIT
fi
export ZELCAM_REGISTRY

"$top/scripts/build.sh" "$top/build-test" -DZELCAM_SANITIZE=ON

if command -v clang++ >/dev/null 2>&1; then
  CC=clang CXX=clang++ cmake -S "$top" -B "$top/build-fuzz" -G Ninja \
    -DZELCAM_FUZZ_ONLY=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$top/build-fuzz" --target fuzzers --parallel "$(nproc)"
fi

ctest --test-dir "$top/build-test" --output-on-failure --parallel "$(nproc)" --timeout 600

# The streaming path once more under ThreadSanitizer: frames are converted on
# a streaming thread while device requests run on others, in the class
# library and in the GStreamer element, whose caps, properties and frames
# are reached from GStreamer's threads; and the measurement core and the
# measurements, whose frame work runs in bands on worker threads. GLib's
# slice allocator is switched to malloc so that ThreadSanitizer sees memory
# change hands; tsan.supp lists what stays inside GLib and GStreamer.
gst_tsan_tests=(test_gst_zelcamsrc test_gst_device_provider test_gst_property_path)
tsan_targets=(--target test_usbcamd --target test_measure_core --target test_measure_measurements
  --target test_measure_measurements_forms --target test_capture_control --target test_driver_converter_pool)
for t in "${gst_tsan_tests[@]}"; do tsan_targets+=(--target "$t"); done
"$top/scripts/build.sh" "$top/build-tsan" -DZELCAM_TSAN=ON -DZELCAM_BENCH=OFF "${tsan_targets[@]}"
tsan_options=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
TSAN_OPTIONS=$tsan_options "$top/build-tsan/platform/usbcamd/test_usbcamd" --gtest_filter='ClassLibraryTest.*'
TSAN_OPTIONS=$tsan_options "$top/build-tsan/measure/core/test_measure_core" \
  --gtest_filter='Convolution*:ProcessSum*:AccumulationStep*'
# The measurements on the workers: the defect counts cut into row bands, and
# the measurement pass that runs them beside the other measurements, over a
# still picture, over live frames and in the main window. Qt's own locks are
# futexes ThreadSanitizer does not see: accesses from its libraries (the
# painter's thread pool among them) are left out.
TSAN_OPTIONS=$tsan_options "$top/build-tsan/measure/measurements/tests/test_measure_measurements" \
  --gtest_filter='Merge.*:DefectCounts.*'
TSAN_OPTIONS="$tsan_options:ignore_noninstrumented_modules=1" \
  "$top/build-tsan/measure/measurements/tests/test_measure_measurements_forms" \
  --gtest_filter='PassTest.WorkersGiveTheSameResults:LivePass.*'
# The converters' worker pool: frames of several cameras at once, helpers
# joining and leaving them, the pool resized meanwhile.
TSAN_OPTIONS=$tsan_options "$top/build-tsan/driver/convert/test_driver_converter_pool"
# The capture control's frame hand-over: frames stored on the streaming
# thread and taken on the user-interface thread, handlers that stop the
# graph, and the control destroyed while frames stream in. GStreamer's
# locks are GLib futexes that ThreadSanitizer does not see: accesses from
# its libraries are left out, and the capture tests' tsan.supp names the
# platform's element callbacks that rely on them.
G_SLICE=always-malloc \
  TSAN_OPTIONS="$tsan_options:detect_deadlocks=0:ignore_noninstrumented_modules=1:suppressions=$top/measure/capture/tests/tsan.supp" \
  "$top/build-tsan/measure/capture/tests/test_capture_control" \
  --gtest_filter='*PreviewHandsOver*:*TwoRequests*:*AHandlerThatStops*:*Destroyed*:*ADeviceThatFails*'
pids=()
for t in "${gst_tsan_tests[@]}"; do
  G_SLICE=always-malloc TSAN_OPTIONS="$tsan_options:suppressions=$top/driver/gst/tests/tsan.supp" \
    "$top/build-tsan/driver/gst/tests/$t" > "$top/build-tsan/$t.log" 2>&1 &
  pids+=($!)
done
tsan_failed=0
for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then
    echo "ThreadSanitizer: ${gst_tsan_tests[$i]} passed"
  else
    echo "ThreadSanitizer: ${gst_tsan_tests[$i]} FAILED; its output:"
    cat "$top/build-tsan/${gst_tsan_tests[$i]}.log"
    tsan_failed=1
  fi
done
exit "$tsan_failed"
