#!/usr/bin/env bash
# Times the start of tilvex-cli: `tilvex-cli --version`, which loads the program, parses its
# arguments, prints a line and ends, against tilvex-start-floor (start_floor.cpp), a program linked
# with TurboJPEG alone that prints a line and ends. Warm (each timed run right after an untimed
# run of itself) and cold (idle seconds before each run), in rounds of both in swapped order.
#
# usage: bench/run_start.sh [--cli PATH] [--floor PATH] [--pairs N] [--cold-pairs N]
#          [--idle SECONDS] [--strict]
# --pairs: warm rounds (default 200), --cold-pairs: cold ones (default 20; 0 leaves them out),
# --idle: seconds before each cold run (default 3). The binaries default to
# ${BUILD_DIR:-build}/src/cli/tilvex-cli and .../bench/tilvex-start-floor. With --strict the exit
# status is 3 when the warm target (tilvex-cli at most 1 ms more than the floor) is missed.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build}
cli=$build/src/cli/tilvex-cli
floor=$build/bench/tilvex-start-floor
pairs=200
cold_pairs=20
idle=3
strict=0
command_line="bench/run_start.sh${*:+ $*}"
die() {
  echo "run_start.sh: $*" >&2
  exit 2
}
while (($#)); do
  case $1 in
    --cli) cli=${2:?--cli needs a path}; shift 2 ;;
    --floor) floor=${2:?--floor needs a path}; shift 2 ;;
    --pairs) pairs=${2:?--pairs needs a number}; shift 2 ;;
    --cold-pairs) cold_pairs=${2:?--cold-pairs needs a number}; shift 2 ;;
    --idle) idle=${2:?--idle needs seconds}; shift 2 ;;
    --strict) strict=1; shift ;;
    -h | --help) sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) die "unknown argument '$1' (see --help)" ;;
  esac
done
[[ $pairs =~ ^[1-9][0-9]*$ && $cold_pairs =~ ^[0-9]+$ && $idle =~ ^[1-9][0-9]*$ ]] ||
  die "expected counts for --pairs and --cold-pairs and whole seconds for --idle"
for bin in "$cli" "$floor"; do [[ -x $bin ]] || die "not an executable: $bin"; done
"$cli" --version >/dev/null || die "$cli --version failed"

work=$(mktemp -d /tmp/tilvex-start.XXXXXX)
trap 'rm -rf "$work"' EXIT
commit=$(git -C "$root" describe --always --dirty 2>/dev/null || echo unknown)
echo "$command_line; commit $commit; $(date '+%Y-%m-%d %H:%M %Z'); $(nproc) cores;" \
  "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "tilvex-cli links: $(ldd "$cli" | awk '/=>/ {print $1}' | tr '\n' ' ')"
echo

echo "Timing, warm, $pairs rounds ..." >&2
python3 "$root/bench/paired_times.py" --pairs "$pairs" --warmup 5 --primed \
  --out "$work/warm.json" tilvex-cli "'$cli' --version" floor "'$floor'" 2>/dev/null
if ((cold_pairs)); then
  echo "Timing, cold ($idle s idle), $cold_pairs rounds ..." >&2
  python3 "$root/bench/paired_times.py" --pairs "$cold_pairs" --warmup 0 --idle "$idle" \
    --out "$work/cold.json" tilvex-cli "'$cli' --version" floor "'$floor'" 2>/dev/null
fi

python3 - "$root/bench" "$work" "$strict" <<'PY'
import os, statistics, sys

sys.path.insert(0, sys.argv[1])
from bench_stats import load_rounds, summary

work, strict = sys.argv[2], sys.argv[3] == "1"
target_ms = 1.0
missed = False
print("| runs | tilvex-cli --version median (IQR) | floor median (IQR) | difference median (IQR) "
      "(target) | ratio (IQR) | minor faults: cli / floor | verdict |")
print("|---|---|---|---|---|---|---|")
for state in ("warm", "cold"):
    path = f"{work}/{state}.json"
    if not os.path.exists(path):
        continue
    data = load_rounds(path)
    cli, floor = data["times"]["tilvex-cli"], data["times"]["floor"]
    diff, diff_iqr = summary([a - b for a, b in zip(cli, floor)])
    ratio, ratio_iqr = summary([a / b for a, b in zip(cli, floor)])
    (c, c_iqr), (f, f_iqr) = summary(cli), summary(floor)
    faults = [statistics.median(data["minflt"][k]) for k in ("tilvex-cli", "floor")]
    runs = f"warm, {len(cli)} rounds" if state == "warm" else \
        f"cold ({data['idle']:g} s idle), {len(cli)} rounds"
    verdict, target = "no target", ""
    if state == "warm":
        ok = diff * 1e3 <= target_ms
        missed |= not ok
        verdict, target = ("met" if ok else "MISSED"), f" (<= {target_ms:g} ms)"
    print(f"| {runs} | {c * 1e3:.2f} ms ({c_iqr * 1e3:.2f}) | {f * 1e3:.2f} ms ({f_iqr * 1e3:.2f}) "
          f"| {diff * 1e3:.2f} ms ({diff_iqr * 1e3:.2f}){target} | {ratio:.2f} ({ratio_iqr:.2f}) "
          f"| {faults[0]:.0f} / {faults[1]:.0f} | {verdict} |")
print("\nEach round runs both once, in swapped order; the difference and the ratio are the "
      "medians of the rounds' own. Times include the fork and exec of the timing script.")
sys.exit(3 if strict and missed else 0)
PY
echo
echo "Load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)."
