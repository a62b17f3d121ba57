#!/usr/bin/env bash
# Sets everything up and runs Tilvex on the bundled demo page. Run as root on Debian 12.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
scripts/build.sh release

# Work on a copy, so the extracted files land in the build tree rather than in samples/.
work=build/demo
rm -rf "$work"
mkdir -p "$work"
cp samples/demo.obml "$work/"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  cd "$work"
  exec ../src/app/tilvex demo.obml
fi
echo "No display (DISPLAY and WAYLAND_DISPLAY are unset), so here is tilvex-cli instead:"
build/src/cli/tilvex-cli assemble "$work/demo.obml" --columns 4 -o "$work/demo.png"
