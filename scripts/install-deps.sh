#!/usr/bin/env bash
# Installs the Debian 12 packages the project needs, and only those missing.
# Safe to run again: with everything present it changes nothing.
# Usage: scripts/install-deps.sh [--office] [--bench]
#   --office  also LibreOffice Writer (headless) and the PDF tools, with which
#             the tests open the RTF reports in a real word processor;
#             without them those tests are skipped and say why.
#   --bench   also OpenCV, against which bench_converters_opencv compares the
#             converters; nothing but that benchmark uses it.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config git libusb-1.0-0-dev
  libjpeg-dev
  qt6-base-dev
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-tools gstreamer1.0-plugins-base-apps gstreamer1.0-x
  # the run command: whether the display answers, and its size
  x11-utils
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # printed pages checked by rendering the PDF the printer wrote
  poppler-utils
  # the libusb path against simulated cameras behind a mocked kernel USB interface
  umockdev libumockdev-dev
  # the property pages on a real X server (Xvfb) for their screenshots, with
  # fonts of the forms' metrics
  xvfb xauth fonts-liberation2
  # fuzz targets (libFuzzer comes with clang's runtime)
  clang libclang-rt-dev
)
for option in "$@"; do
  case "$option" in
    --office) packages+=(libreoffice-writer-nogui poppler-utils) ;;
    --bench) packages+=(libopencv-dev) ;;
    *)
      echo "install-deps: unknown option $option" >&2
      exit 2
      ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: every package is present"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
