#!/usr/bin/env bash
# Times `tilvex-cli extract PAGE` against two floors on two generated pages (100 tiles of 256x256
# and 100 tiles of 1024x1024): tilvex-extract-floor, which keeps every decoded picture as
# tilvex-cli does, and tilvex-extract-floor --stream, which decodes each into one reused block.
# Warm (each timed run right after an untimed run of itself) and cold (idle seconds before each
# run); the fault probe's figures of the same run come first. Also measures the peak memory of all
# three.
#
# usage: bench/run_extract.sh [--cli PATH] [--floor PATH] [--make-page PATH] [--probe PATH]
#          [--pairs N] [--warmup N] [--cold-pairs N] [--idle SECONDS] [--rss-runs N]
#          [--work-dir DIR] [--keep] [--strict]
# --pairs is the number of warm rounds (default 20), --cold-pairs of cold ones (default 6; 0 leaves
# them out), --idle the seconds before each cold run (default 3). The binaries may also come from
# TILVEX_CLI, FLOOR, MAKE_PAGE and FAULT_PROBE; the defaults are under ${BUILD_DIR:-build}/ at the
# top of the repository. With --strict the exit status is 3 when a target is missed.
set -euo pipefail

script=run_extract.sh
help_lines=15
# shellcheck source-path=SCRIPTDIR source=bench_common.sh
source "$(dirname "${BASH_SOURCE[0]}")/bench_common.sh"
parse_options "$@"
prepare_pages
print_header

# Wall-time target (cli / keep-all floor, warm) per page.
declare -A target=([small]=1.2 [large]=1.1)

rows=()
for name in "${page_names[@]}"; do
  page=$work/$name.obml
  folder=$work/$name

  # All three must do the same work before their times mean anything.
  declare -A written=()
  for who in keep-all streaming tilvex-cli; do
    rm -rf "$folder"
    case $who in
      keep-all) "$floor" "$page" ;;
      streaming) "$floor" --stream "$page" ;;
      tilvex-cli) "$cli" extract "$page" ;;
    esac >/dev/null || die "$name: $who failed"
    written[$who]=$(count_segments "$folder")
  done
  [[ ${written[keep-all]} == 100 && ${written[streaming]} == 100 && ${written[tilvex-cli]} == 100 ]] ||
    die "$name: expected 100 segment files, keep-all floor wrote ${written[keep-all]}," \
      "streaming floor ${written[streaming]}, tilvex-cli ${written[tilvex-cli]}"

  prepare="rm -rf '$folder'"
  for state in $(states); do
    time_rounds "$name" "$state" "$prepare" tilvex-cli "'$cli' extract '$page'" \
      keep-all "'$floor' '$page'" streaming "'$floor' --stream '$page'"
  done

  echo "Measuring peak memory on the $name page ..." >&2
  cli_rss=$(peak_rss "$prepare" "$cli" extract "$page")
  keep_rss=$(peak_rss "$prepare" "$floor" "$page")
  stream_rss=$(peak_rss "$prepare" "$floor" --stream "$page")
  rows+=("$name ${tile_size[$name]} ${target[$name]} $cli_rss $keep_rss $stream_rss")
done

python3 - "$bench_dir" "$work" "$strict" "$idle" "$(states)" "${rows[@]}" <<'EOF'
import statistics
import sys

sys.path.insert(0, sys.argv[1])
from bench_stats import MIB, against_floors, keep_all_verdict, load_rounds, ms, rounds_note

work, strict, idle, states, rows = (sys.argv[2], sys.argv[3] == "1", sys.argv[4],
                                    sys.argv[5].split(), sys.argv[6:])
tiles = 100
missed = False

print("| page | runs | tilvex-cli median (IQR) | keep-all floor median (IQR) "
      "| streaming floor median (IQR) | cli / keep-all (IQR) (target) | cli / streaming (IQR) "
      "| verdict |")
print("|---|---|---|---|---|---|---|---|")
for row in rows:
    name, size, target = row.split()[:3]
    for state in states:
        times, runs, (keep, keep_text), (_, stream_text) = against_floors(work, name, state)
        ok, verdict, goal, what = keep_all_verdict(state, keep, target, runs, idle)
        missed |= ok is False
        print(f"| {tiles} x {size}x{size} | {what} | {ms(times['tilvex-cli'])} "
              f"| {ms(times['keep-all'])} | {ms(times['streaming'])} | {keep_text}{goal} "
              f"| {stream_text} | {verdict} |")

print()
print("| page | tilvex-cli peak RSS | keep-all floor peak RSS | streaming floor peak RSS "
      "| budget: pixels + 32 MiB | verdict | minor faults: cli / keep-all / streaming |")
print("|---|---|---|---|---|---|---|")
for row in rows:
    name, size, _, cli_rss, keep_rss, stream_rss = row.split()
    size = int(size)
    pitch = (size * 3 + 3) // 4 * 4
    budget = tiles * size * pitch + 32 * MIB
    cli_bytes = float(cli_rss) * 1024
    ok = cli_bytes <= budget
    missed |= not ok
    faults = load_rounds(f"{work}/{name}.warm.times.json")["minflt"]
    shown = " / ".join(f"{statistics.median(faults[k]):.0f}"
                       for k in ("tilvex-cli", "keep-all", "streaming"))
    print(f"| {tiles} x {size}x{size} | {cli_bytes / MIB:.1f} MiB "
          f"| {float(keep_rss) / 1024:.1f} MiB | {float(stream_rss) / 1024:.1f} MiB "
          f"| {budget / MIB:.1f} MiB | {'met' if ok else 'MISSED'} | {shown} |")

print("\n" + rounds_note(states, idle))
sys.exit(3 if strict and missed else 0)
EOF
print_footer
