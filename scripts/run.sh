#!/usr/bin/env bash
# Installs what is missing, builds the camera's GStreamer plugin and shows
# the first camera through it, until the viewer exists: a real camera when
# one is attached, else a simulated one (ZELCAM_SIMULATE, model 22 unless
# set). The picture is the largest format that fits the screen. Without a
# display that answers it prints how to run the camera by hand instead.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
# Only what this command runs: the plugin, not the tests and benchmarks.
"$top/scripts/build.sh" "$top/build" --target gstzelcam

export GST_PLUGIN_PATH="$top/build/driver/gst${GST_PLUGIN_PATH:+:$GST_PLUGIN_PATH}"
export GST_REGISTRY="${GST_REGISTRY:-$top/build/gst-registry.bin}"
export ZELCAM_SIMULATE="${ZELCAM_SIMULATE:-22}"

# Whether the display named in the environment answers: a stale DISPLAY
# (a closed session, a forwarded X server gone) makes video sinks fail.
display_answers() {
  if [ -n "${WAYLAND_DISPLAY:-}" ]; then
    local socket=$WAYLAND_DISPLAY
    [ "${socket#/}" != "$socket" ] || socket="${XDG_RUNTIME_DIR:-/run/user/$(id -u)}/$socket"
    [ -S "$socket" ] && return 0
  fi
  [ -n "${DISPLAY:-}" ] && timeout 5 xdpyinfo >/dev/null 2>&1
}

# The screen's size in pixels, "W H"; nothing when it cannot be told.
screen_size() {
  [ -n "${DISPLAY:-}" ] || return 0
  timeout 5 xdpyinfo 2>/dev/null | awk '/dimensions:/ { split($2, s, "x"); print s[1], s[2]; exit }'
}

echo
if display_answers; then
  # Leave room for the window's frame and the desktop's panels.
  read -r screen_w screen_h < <(screen_size || true) || true
  max_w=$(( ${screen_w:-1280} * 9 / 10 ))
  max_h=$(( ${screen_h:-1024} * 9 / 10 ))
  fits="width=(int)[1,$max_w],height=(int)[1,$max_h]"
  echo "Showing the first camera (gst-device-monitor-1.0 Video/Source lists them) in a window of at most"
  echo "${max_w} x ${max_h}; close the window or press Ctrl+C to stop."
  exec gst-launch-1.0 zelcamsrc ! "video/x-raw,$fits;image/jpeg,$fits" ! decodebin ! videoconvert ! autovideosink
fi

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  reason="the display (DISPLAY=${DISPLAY:-}${WAYLAND_DISPLAY:+, WAYLAND_DISPLAY=$WAYLAND_DISPLAY}) does not answer"
else
  reason="there is no display (\$DISPLAY and \$WAYLAND_DISPLAY are unset)"
fi
cat <<EOT
The camera plugin is built in $top/build. No window can show the camera:
$reason. By hand:

  export GST_PLUGIN_PATH=$top/build/driver/gst
  export ZELCAM_SIMULATE=$ZELCAM_SIMULATE
  gst-device-monitor-1.0 Video/Source
  gst-launch-1.0 zelcamsrc ! decodebin ! videoconvert ! autovideosink
  gst-launch-1.0 zelcamsrc num-buffers=30 ! decodebin ! videoconvert ! pngenc ! multifilesink location=frame%02d.png
EOT
