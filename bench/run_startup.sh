#!/usr/bin/env bash
# Time from launching tilvex on the demo page to the first painted page, the window system already
# running (a private Xvfb, started before and not counted). TILVEX_QUIT_AFTER_FIRST_PAINT makes
# the program end right after that paint, so hyperfine's wall time is launch to first paint, plus
# the program's exit. With a PAGE, that page is opened instead of the demo, and
# `tilvex-cli extract PAGE` (beside TILVEX) is timed in the same run for the ratio of the two.
#   bench/run_startup.sh [TILVEX] [RUNS] [PAGE]
set -euo pipefail
cd "$(dirname "$0")/.."

tilvex=$(realpath "${1:-build/src/app/tilvex}")
runs=${2:-30}
page=${3:+$(realpath "$3")}
cli=$(dirname "$(dirname "$tilvex")")/cli/tilvex-cli
for tool in Xvfb hyperfine; do
  command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 2; }
done
work=$(mktemp -d)
display=:$((500 + RANDOM % 400))
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
sleep 1
if [[ -z $page ]]; then
  cp samples/demo.obml "$work/"
  cd "$work"
  DISPLAY=$display HOME=$work TILVEX_QUIT_AFTER_FIRST_PAINT=1 \
    hyperfine --warmup 3 --runs "$runs" --prepare "rm -rf $work/demo" --export-json startup.json \
    "$tilvex demo.obml" >&2
  python3 - <<'PY'
import json
r = json.load(open("startup.json"))["results"][0]
print(f"launch to first painted page: median {r['median'] * 1000:.1f} ms "
      f"(min {r['min'] * 1000:.1f}, max {r['max'] * 1000:.1f}, {len(r['times'])} runs); target < 300 ms")
PY
  exit 0
fi

[[ -x $cli ]] || { echo "no tilvex-cli beside $tilvex (looked for $cli)" >&2; exit 2; }
cp "$page" "$work/page.obml"
cd "$work"
# In turn, one after the other, so that both see the same state of the machine.
DISPLAY=$display HOME=$work TILVEX_QUIT_AFTER_FIRST_PAINT=1 \
  hyperfine --warmup 1 --runs "$runs" --prepare "rm -rf $work/page" --export-json startup.json \
  "$tilvex page.obml" "$cli extract page.obml" >&2
python3 - <<'PY'
import json
gui, cli = json.load(open("startup.json"))["results"]
print(f"launch to first painted page: median {gui['median'] * 1000:.1f} ms "
      f"(min {gui['min'] * 1000:.1f}, max {gui['max'] * 1000:.1f}); "
      f"tilvex-cli extract: median {cli['median'] * 1000:.1f} ms "
      f"(min {cli['min'] * 1000:.1f}, max {cli['max'] * 1000:.1f}); {len(gui['times'])} runs each; "
      f"ratio {gui['median'] / cli['median']:.2f} (target <= 1.2)")
PY
