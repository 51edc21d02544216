#!/usr/bin/env bash
# Installs what is missing, builds, and starts the main program on a
# simulated camera. No program exists yet: the tree is built and this says so.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh" "$top/build"
echo
echo "The tree is built in $top/build. No program can start yet: the camera"
echo "driver and the programs come next; this command will then start the"
echo "viewer on a simulated camera (ZELCAM_SIMULATE=22)."
