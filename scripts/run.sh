#!/usr/bin/env bash
# Installs what is missing, builds, and shows a live simulated camera through
# the zelcam GStreamer element until the viewer exists. Without a display it
# prints how to run the camera by hand instead.
#
# scripts/run.sh measure   starts the measurement program ZelCap on the
#                          simulated camera instead.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
program=${1:-}
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh" "$top/build"

export GST_PLUGIN_PATH="$top/build/driver/gst${GST_PLUGIN_PATH:+:$GST_PLUGIN_PATH}"
export GST_REGISTRY="${GST_REGISTRY:-$top/build/gst-registry.bin}"
export ZELCAM_SIMULATE="${ZELCAM_SIMULATE:-22}"
device="sim:${ZELCAM_SIMULATE%%,*}"

if [ "$program" = measure ]; then
  # Its data files (ZelCap.lng, Config.pdt, ZelCap.ini) live beside it.
  if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    echo "Starting ZelCap on the simulated camera $device."
    exec "$top/build/measure/app/ZelCap"
  fi
  echo "There is no display (\$DISPLAY and \$WAYLAND_DISPLAY are unset): ZelCap needs one."
  echo "With Xvfb: xvfb-run -s '-screen 0 1280x1024x24' $top/build/measure/app/ZelCap"
  exit 1
fi

echo
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  echo "Showing the simulated camera $device (close the window or press Ctrl+C to stop)."
  exec gst-launch-1.0 zelcamsrc device="$device" ! videoconvert ! autovideosink
fi

cat <<EOT
The tree is built in $top/build. There is no display (\$DISPLAY and
\$WAYLAND_DISPLAY are unset), so no window can show the camera. By hand:

  export GST_PLUGIN_PATH=$top/build/driver/gst
  export ZELCAM_SIMULATE=$ZELCAM_SIMULATE
  gst-device-monitor-1.0 Video/Source
  gst-launch-1.0 zelcamsrc device=$device ! videoconvert ! autovideosink
  gst-launch-1.0 zelcamsrc device=$device num-buffers=30 ! videoconvert ! pngenc ! multifilesink location=frame%02d.png
EOT
