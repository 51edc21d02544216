#!/usr/bin/env bash
# Installs what is missing, builds, and starts a program on the first camera:
# a real camera when one is attached, else a simulated one (ZELCAM_SIMULATE,
# model 22 unless set).
#
#   scripts/run.sh           the viewer ZelCapV3, connected and previewing at once
#   scripts/run.sh measure   the measurement program ZelCap, with a simulated
#                            power-supply block on COM2 unless COM2 is mapped
#                            to a device of the user's
#   scripts/run.sh camera    the camera alone through the GStreamer element
#                            zelcamsrc, in the largest format that fits the screen
#
# Without a display that answers it says how to run the program by hand.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
what=${1:-viewer}
case "$what" in
  viewer|measure|camera) ;;
  *) echo "usage: $0 [viewer|measure|camera]" >&2; exit 2 ;;
esac

"$top/scripts/install-deps.sh"
if [ "$what" = camera ]; then
  # Only what this command runs: the plugin and the simulated cameras' module,
  # not the tests and benchmarks.
  "$top/scripts/build.sh" "$top/build" --target gstzelcam --target zelcam-sim
else
  "$top/scripts/build.sh" "$top/build"
fi

export GST_PLUGIN_PATH="$top/build/driver/gst${GST_PLUGIN_PATH:+:$GST_PLUGIN_PATH}"
export GST_REGISTRY="${GST_REGISTRY:-$top/build/gst-registry.bin}"
export ZELCAM_SIMULATE="${ZELCAM_SIMULATE:-22}"
viewer="$top/build/viewers/ZelCapV3"
measure="$top/build/measure/app/ZelCap"

# Whether the display named in the environment answers: a stale DISPLAY
# (a closed session, a forwarded X server gone) makes windows fail.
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
  case "$what" in
    viewer)
      echo "Starting ZelCapV3 on the first camera; close its window to stop."
      exec "$viewer" "ZelCam USB Camera" ;;
    measure)
      # The bench's power-supply block on COM2, the program's port: a
      # simulated one unless the port is mapped to a device of the user's.
      "$top/build/sim/powerblock/zelcam-powerblock" --port 2 --unless-mapped > "$top/build/powerblock.log" 2>&1 &
      block=$!
      trap 'kill $block 2>/dev/null || true' EXIT
      sleep 0.5
      head -n 2 "$top/build/powerblock.log"
      # A first start captures from the simulated camera: the capture
      # settings the device dialog would leave for it.
      data="$top/build/measure/app"
      [ -w "$data" ] || data="${XDG_DATA_HOME:-$HOME/.local/share}/ZelCap"
      if [ ! -e "$data/ZelCap.ini" ]; then
        mkdir -p "$data"
        printf '[Graph]\nConfig=WantCapture=0,WantAudio=0,WantDVAudio=0,WantAudioPreview=0,"VCapSource=ZelCam USB Camera"\n' \
          > "$data/ZelCap.ini"
      fi
      echo "Starting ZelCap; its data files (ZelCap.lng, Config.pdt, ZelCap.ini) live in $data."
      "$measure" ;;
    camera)
      # Leave room for the window's frame and the desktop's panels.
      read -r screen_w screen_h < <(screen_size || true) || true
      max_w=$(( ${screen_w:-1280} * 9 / 10 ))
      max_h=$(( ${screen_h:-1024} * 9 / 10 ))
      fits="width=(int)[1,$max_w],height=(int)[1,$max_h]"
      echo "Showing the first camera (gst-device-monitor-1.0 Video/Source lists them) in a window of at most"
      echo "${max_w} x ${max_h}; close the window or press Ctrl+C to stop."
      exec gst-launch-1.0 zelcamsrc ! "video/x-raw,$fits;image/jpeg,$fits" ! decodebin ! videoconvert ! autovideosink ;;
  esac
fi

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  reason="the display (DISPLAY=${DISPLAY:-}${WAYLAND_DISPLAY:+, WAYLAND_DISPLAY=$WAYLAND_DISPLAY}) does not answer"
else
  reason="there is no display (\$DISPLAY and \$WAYLAND_DISPLAY are unset)"
fi
cat <<EOT
Built in $top/build. No window can be shown: $reason.
The programs run on a virtual display too (Xvfb, which scripts/install-deps.sh installs):

  export ZELCAM_SIMULATE=$ZELCAM_SIMULATE
  xvfb-run -a -s "-screen 0 1280x1024x24" $viewer "ZelCam USB Camera"
  xvfb-run -a -s "-screen 0 1280x1024x24" $measure

The screenshot tests show what they look like (in $top/build-test/screenshots
after scripts/test.sh). The camera alone, through GStreamer:

  export GST_PLUGIN_PATH=$top/build/driver/gst
  gst-device-monitor-1.0 Video/Source
  gst-launch-1.0 zelcamsrc num-buffers=30 ! decodebin ! videoconvert ! pngenc ! multifilesink location=frame%02d.png
EOT
