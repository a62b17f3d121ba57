# Sourced by the desktop end-to-end scripts.
# find_window PATTERN SECONDS: the newest visible window whose title matches, once there is one
# within SECONDS; nothing when none came. A window destroyed while xdotool walks the tree (a dialog
# going away) makes it exit at once on the X error, finding nothing: such a search is made again.
find_window() {
  local id= until=$((SECONDS + $2))
  while [ -z "$id" ] && [ "$SECONDS" -lt "$until" ]; do
    id=$(timeout $((until - SECONDS)) xdotool search --sync --onlyvisible --name "$1" 2>/dev/null |
      tail -n 1) || true
    [ -n "$id" ] || sleep 0.1
  done
  echo "$id"
}
