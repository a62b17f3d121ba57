#!/usr/bin/env bash
# Starts the real tilvex under Xvfb, opens the demo page, assembles it with the keyboard, saves it
# and compares the saved picture with what tilvex-cli makes of the same page. Screenshots of each
# step stay in the output folder.
#   run_e2e.sh TILVEX TILVEX_CLI DEMO_PAGE OUT_DIR
set -euo pipefail
source "$(dirname "$0")/find_window.sh"

tilvex=$(realpath "$1") cli=$(realpath "$2") demo=$(realpath "$3") out=$(realpath -m "$4")
for tool in Xvfb xdotool import; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done

rm -rf "$out"
mkdir -p "$out/work"
cp "$demo" "$out/work/demo.obml"
cp "$demo" "$out/work/reference.obml"

display=:$((90 + RANDOM % 400))
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >"$out/xvfb.log" 2>&1 &
xvfb=$!
app=
cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
export DISPLAY=$display
for _ in $(seq 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done

shot() { import -window root "$out/$1.png"; }
# Waits for a visible window whose title matches, and gives it the keyboard (there is no window
# manager to do that).
focus() {
  local id
  id=$(find_window "$1" 10)
  if [ -z "$id" ]; then
    shot failed
    echo "FAIL: no window named '$1' came up (see $out/failed.png)" >&2
    exit 1
  fi
  xdotool windowfocus --sync "$id"
  sleep 0.3
}

# Run from the work folder so setting.dat is looked for there; HOME keeps the recent-file list
# out of the real one.
(cd "$out/work" && HOME="$out/work" exec "$tilvex" demo.obml >"$out/tilvex.log" 2>&1) &
app=$!
focus 'demo.obml - Tilvex'
shot 1-start-with-splash
xdotool mousemove 5 5 click 1   # the first click only takes the splash away
sleep 0.5
shot 2-strip

focus 'demo.obml - Tilvex'
xdotool key ctrl+z
focus '^Tilvex$'
shot 3-columns
xdotool key ctrl+a type 4
xdotool key Return
focus '^Tilvex$'
shot 4-reminder
xdotool key Return
sleep 0.3

focus 'demo.obml - Tilvex'
xdotool key ctrl+x
sleep 0.5
shot 5-assembled

xdotool key ctrl+s
focus 'Save'
shot 6-save-dialog
xdotool key ctrl+a type "$out/work/picture.png"
xdotool key Return
for _ in $(seq 50); do [ -s "$out/work/picture.png" ] && break; sleep 0.1; done
sleep 0.3
shot 7-saved

focus 'demo.obml - Tilvex'
xdotool key ctrl+d
focus '^Warning$'
shot 8-detach-question
xdotool key Return   # Yes is the default answer
sleep 0.3
shot 9-detached

"$cli" assemble "$out/work/reference.obml" --columns 4 -o "$out/work/reference.png" >/dev/null
if ! cmp -s "$out/work/picture.png" "$out/work/reference.png"; then
  echo "FAIL: the picture tilvex saved differs from tilvex-cli's" >&2
  exit 1
fi
echo "end-to-end: the window assembled and saved the demo; screenshots in $out"
