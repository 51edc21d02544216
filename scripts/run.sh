#!/usr/bin/env bash
# Installs what is missing, builds, and starts the viewer ZelCapV3 on a
# simulated camera (ZELCAM_SIMULATE, model 22 unless it says otherwise),
# connected and previewing at once. Without a display it says how to run the
# viewer under a virtual one.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh" "$top/build"

export ZELCAM_SIMULATE="${ZELCAM_SIMULATE:-22}"
viewer="$top/build/viewers/ZelCapV3"

echo
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  echo "Starting ZelCapV3 on the simulated camera (model ${ZELCAM_SIMULATE%%,*}); close its window to stop."
  exec "$viewer" "ZelCam USB Camera"
fi

cat <<EOT
The tree is built in $top/build. There is no display (\$DISPLAY and
\$WAYLAND_DISPLAY are unset), so no window can show the viewer. Run it on a
virtual display instead (Xvfb, which scripts/install-deps.sh installs):

  export ZELCAM_SIMULATE=$ZELCAM_SIMULATE
  xvfb-run -a -s "-screen 0 1280x1024x24" $viewer "ZelCam USB Camera"

It runs unseen there (Ctrl+C stops it). To see what it shows, run the
screenshot test, which previews the simulated camera in both viewers on Xvfb
and writes their pictures to $top/build-test/screenshots:

  scripts/build.sh build-test --target test_viewer_screenshots
  ctest --test-dir build-test -R viewer_screenshots
EOT
