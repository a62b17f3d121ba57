#!/usr/bin/env bash
# Starts the real tilvex under Xvfb again and again; each time it runs the commands up to one of
# them, sends the main window the close request a window manager sends for its close box
# (WM_DELETE_WINDOW) and expects the program to end with status 0. Fails on the first close that
# is ignored, with a screenshot of what was on screen.
#   run_close_e2e.sh TILVEX WM_CLOSE MAKE_PAGE DEMO_PAGE OUT_DIR [ROUNDS]
set -euo pipefail
source "$(dirname "$0")/find_window.sh"

tilvex=$(realpath "$1") wmclose=$(realpath "$2") makepage=$(realpath "$3") demo=$(realpath "$4")
out=$(realpath -m "$5") rounds=${6:-2}
# The exit status is checked, and in a sanitizer build a leak report makes it 1.
here=$(dirname "$(realpath "$0")")
export LSAN_OPTIONS="suppressions=$here/lsan_system.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
for tool in Xvfb xdotool import; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done

rm -rf "$out"
mkdir -p "$out/pages"
cp "$demo" "$out/pages/demo.obml"
cp "$demo" "$out/pages/other.obml"
# 102 pictures: the open refuses the page with a message while it loads.
"$makepage" --rows 2 --cols 51 --tile-width 16 --tile-height 16 -o "$out/pages/toomany.obml"
# Large enough that the close request comes while it is still being opened.
"$makepage" --rows 10 --cols 10 --tile-width 1024 --tile-height 768 -o "$out/pages/slow.obml"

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

round='' run=''
fail() {
  import -window root "$out/failed.png" || true
  echo "FAIL (round $round, $run): $1 (see $out/failed.png)" >&2
  exit 1
}
# The newest visible window whose title matches, once there is one. A sanitized build on a machine
# busy with other tests took more than 10 s to open a page.
window() {
  local id
  id=$(find_window "$1" 30)
  [ -n "$id" ] || fail "no window named '$1' came up"
  echo "$id"
}
focus() { xdotool windowfocus --sync "$1"; }
# Waits until the window is no longer on screen: a dialog has been answered.
gone() {
  for _ in $(seq 100); do
    xdotool search --onlyvisible --name "$2" 2>/dev/null | grep -qx "$1" || return 0
    sleep 0.1
  done
  fail "the window '$2' stayed up"
}

# Starts tilvex in a fresh folder with ARGS; sets main to its main window.
start() {
  local work=$out/work
  rm -rf "$work"
  mkdir -p "$work"
  cp "$out"/pages/*.obml "$work/"
  # Run from the work folder so setting.dat is looked for there; HOME keeps the recent-file
  # list out of the real one.
  (cd "$work" && HOME="$work" exec "$tilvex" "$@" >"$out/tilvex.log" 2>&1) &
  app=$!
  main=$(window ' - Tilvex$')
}
# The demo page on the command line; once it is open, the first click takes the splash away.
page() {
  start demo.obml
  window '^demo.obml - Tilvex$' >/dev/null
  local splash
  splash=$(xdotool search --onlyvisible --name '^Tilvex$' | tail -n 1) || true
  eval "$(xdotool getwindowgeometry --shell "$main")"
  xdotool mousemove $((X + 100)) $((Y + HEIGHT - 8)) click 1  # the status bar
  [ -z "$splash" ] || gone "$splash" '^Tilvex$'
}
attach() {
  focus "$main"
  xdotool key ctrl+z
  local dialog box
  dialog=$(window '^Tilvex$')
  focus "$dialog"
  xdotool key ctrl+a type 4
  xdotool key Return
  gone "$dialog" '^Tilvex$'
  box=$(window '^Tilvex$')  # the reminder to check the first row
  focus "$box"
  xdotool key Return
  gone "$box" '^Tilvex$'
}
continue_attaching() {
  focus "$main"
  xdotool key ctrl+x
}
save() {
  focus "$main"
  xdotool key ctrl+s
  local dialog
  dialog=$(window '^Save')
  focus "$dialog"
  xdotool key ctrl+a type "$out/work/picture.png"
  xdotool key Return
  gone "$dialog" '^Save'
}
detach() {
  focus "$main"
  xdotool key ctrl+d
  local box
  box=$(window '^Warning$')
  focus "$box"
  xdotool key Return  # Yes
  gone "$box" '^Warning$'
}
assemble() {
  focus "$main"
  xdotool key ctrl+g
}
open_other() {
  focus "$main"
  xdotool key ctrl+o
  local dialog
  dialog=$(window '^Open')
  focus "$dialog"
  xdotool key ctrl+a type "$out/work/other.obml"
  xdotool key Return
  gone "$dialog" '^Open'
  window '^other.obml - Tilvex$' >/dev/null
}
settings() {
  focus "$main"
  xdotool key alt+v e
  local dialog
  dialog=$(window '^Option$')
  focus "$dialog"
  xdotool key Return  # OK
  gone "$dialog" '^Option$'
}
about() {
  focus "$main"
  xdotool key alt+h a
  local box
  box=$(window '^About Tilvex$')
  focus "$box"
  xdotool key Return
  gone "$box" '^About Tilvex$'
}
# No splash for these two: its first key press would only take it away.
refused_page() {
  start -Embedding toomany.obml
  local box
  box=$(window '^Tilvex$')  # "Unsupported", while the page loads
  focus "$box"
  xdotool key Return
  gone "$box" '^Tilvex$'
}
slow_page() { start -Embedding slow.obml; }

# Sends the close request and waits for the program to end.
close_and_expect_end() {
  "$wmclose" "$main"
  local ended=
  for _ in $(seq 300); do
    if ! kill -0 "$app" 2>/dev/null; then
      ended=1
      break
    fi
    sleep 0.1
  done
  [ -n "$ended" ] || fail "the close request was ignored: still running 30 s later"
  local status=0
  wait "$app" || status=$?
  app=
  [ "$status" -eq 0 ] || fail "ended with status $status"
}

runs=(
  "page"
  "page attach"
  "page attach continue_attaching"
  "page attach continue_attaching save"
  "page attach continue_attaching detach"
  "page assemble"
  "page assemble save"
  "page open_other"
  "page settings"
  "page about"
  "refused_page"
  "slow_page"
)
for round in $(seq "$rounds"); do
  for run in "${runs[@]}"; do
    for step in $run; do "$step"; done
    close_and_expect_end
  done
done
echo "close requests: ${#runs[@]} command sequences x $rounds rounds, each ended with status 0"
