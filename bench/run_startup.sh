#!/usr/bin/env bash
# Time from launching tilvex on the demo page to the first painted page, the window system already
# running (a private Xvfb, started before and not counted). TILVEX_QUIT_AFTER_FIRST_PAINT makes
# the program end right after that paint, so hyperfine's wall time is launch to first paint, plus
# the program's exit. With a PAGE, that page is opened instead of the demo, and
# `tilvex-cli extract PAGE` (beside TILVEX) is timed in the same run for the ratios of the
# program's open (as it reports it) and of its whole launch to the command line's extraction.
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
# In turn, one after the other, so that both see the same state of the machine. The program says
# how long its open took, from the start of the open to the paint of the loaded page; the launch,
# Qt's own start-up included, is timed from outside.
DISPLAY=$display HOME=$work python3 - "$tilvex" "$cli" "$runs" <<'PY'
import os, re, shutil, statistics, subprocess, sys, time

tilvex, cli, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
env = dict(os.environ, TILVEX_QUIT_AFTER_FIRST_PAINT="1")
launch, opened, extract = [], [], []

def timed(command, **kwargs):
    shutil.rmtree("page", ignore_errors=True)
    start = time.perf_counter()
    done = subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                          text=True, **kwargs)
    return (time.perf_counter() - start) * 1000, done.stderr

for round in range(runs + 1):  # the first round warms up
    ms, err = timed([tilvex, "page.obml"], env=env)
    found = re.search(r"open to first paint: ([0-9.]+) ms", err)
    if not found:
        sys.exit("tilvex did not report its open:\n" + err)
    cli_ms, _ = timed([cli, "extract", "page.obml"])
    if round:
        launch.append(ms)
        opened.append(float(found.group(1)))
        extract.append(cli_ms)

def text(values):
    return f"median {statistics.median(values):.1f} ms (min {min(values):.1f}, max {max(values):.1f})"

cli_median = statistics.median(extract)
print(f"open to first painted page: {text(opened)}; ratio to tilvex-cli extract "
      f"{statistics.median(opened) / cli_median:.2f} (target <= 1.2)")
print(f"launch to first painted page: {text(launch)}; ratio {statistics.median(launch) / cli_median:.2f}")
print(f"tilvex-cli extract: {text(extract)}; {runs} runs each")
PY
