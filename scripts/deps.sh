#!/usr/bin/env bash
# Installs the Debian packages Tilvex needs to build and test, when any is missing. Run as root.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  clang libclang-rt-14-dev
  libturbojpeg0-dev libspng-dev libgif-dev libtiff-dev libcli11-dev nlohmann-json3-dev
  libgtest-dev libbenchmark-dev
  qt6-base-dev libgl-dev
  xvfb xauth xdotool imagemagick libxcb1-dev
  # the Debian package (cpack, dpkg-shlibdeps) and the checks of the manual pages
  dpkg-dev file groff-base man-db
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
