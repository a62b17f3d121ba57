#!/usr/bin/env bash
# Times `tilvex-cli assemble PAGE --columns 10 -o OUT.jpg` against two floors on the two pages of
# run_extract.sh (100 tiles of 256x256 and 100 tiles of 1024x1024):
# `tilvex-extract-floor --join-encode 10 OUT.jpg PAGE`, which keeps every decoded tile until it
# joins them, and the same with --stream, which copies each tile to its place in the picture as
# soon as it is decoded. Warm (each timed run right after an untimed run of itself) and cold (idle
# seconds before each run); the fault probe's figures of the same run come first. Shows the peak
# memory of all three.
#
# usage: bench/run_assemble.sh [--cli PATH] [--floor PATH] [--make-page PATH] [--probe PATH]
#          [--pairs N] [--warmup N] [--cold-pairs N] [--idle SECONDS] [--rss-runs N]
#          [--work-dir DIR] [--keep] [--strict]
# --pairs is the number of warm rounds (default 20), --cold-pairs of cold ones (default 6; 0 leaves
# them out), --idle the seconds before each cold run (default 3). The binaries may also come from
# TILVEX_CLI, FLOOR, MAKE_PAGE and FAULT_PROBE; the defaults are under ${BUILD_DIR:-build}/ at the
# top of the repository. With --strict the exit status is 3 when a target is missed.
set -euo pipefail

script=run_assemble.sh
help_lines=16
# shellcheck source-path=SCRIPTDIR source=bench_common.sh
source "$(dirname "${BASH_SOURCE[0]}")/bench_common.sh"
parse_options "$@"
prepare_pages
print_header

readonly columns=$tiles_per_side target=1.2

rows=()
for name in "${page_names[@]}"; do
  page=$work/$name.obml
  folder=$work/$name
  cli_out=$work/$name.cli.jpg
  keep_out=$work/$name.floor.jpg
  stream_out=$work/$name.stream.jpg
  size=${tile_size[$name]}
  side=$((tiles_per_side * size))
  prepare="rm -rf '$folder' '$cli_out' '$keep_out' '$stream_out'"

  # All three must make the same picture before their times mean anything.
  bash -c "$prepare"
  "$floor" --join-encode "$columns" "$keep_out" "$page" >/dev/null ||
    die "$name: the keep-all floor failed"
  "$floor" --stream --join-encode "$columns" "$stream_out" "$page" >/dev/null ||
    die "$name: the streaming floor failed"
  "$cli" assemble "$page" --columns "$columns" -o "$cli_out" --json >"$work/$name.cli.json" ||
    die "$name: tilvex-cli failed"
  for out in "$keep_out" "$stream_out" "$cli_out"; do
    [[ -s $out ]] || die "$name: no picture in $out"
    read -r width height < <(jpeg_size "$out")
    [[ $width == "$side" && $height == "$side" ]] ||
      die "$name: $out is ${width}x$height, expected ${side}x$side"
  done
  # The two floors place the same pixels and encode them alike.
  cmp -s "$keep_out" "$stream_out" || die "$name: the two floors' pictures differ"
  # The raster order is the right answer on these pages; a wrong one still costs the same work.
  tile_order=$(python3 -c 'import json, sys
p = json.load(open(sys.argv[1]))["placement"]
print("raster" if p == list(range(100)) else "other")' "$work/$name.cli.json")
  [[ $tile_order == raster ]] || echo "$script: $name: tilvex-cli placed the tiles out of order" >&2
  same=$(cmp -s "$cli_out" "$keep_out" && echo identical || echo different)

  for state in $(states); do
    time_rounds "$name" "$state" "$prepare" \
      tilvex-cli "'$cli' assemble '$page' --columns $columns -o '$cli_out'" \
      keep-all "'$floor' --join-encode $columns '$keep_out' '$page'" \
      streaming "'$floor' --stream --join-encode $columns '$stream_out' '$page'"
  done

  echo "Measuring peak memory on the $name page ..." >&2
  cli_rss=$(peak_rss "$prepare" "$cli" assemble "$page" --columns "$columns" -o "$cli_out")
  keep_rss=$(peak_rss "$prepare" "$floor" --join-encode "$columns" "$keep_out" "$page")
  stream_rss=$(peak_rss "$prepare" "$floor" --stream --join-encode "$columns" "$stream_out" "$page")
  rows+=("$name $size $side $cli_rss $keep_rss $stream_rss $tile_order $same")
done

python3 - "$bench_dir" "$work" "$strict" "$idle" "$target" "$(states)" "${rows[@]}" <<'EOF'
import statistics
import sys

sys.path.insert(0, sys.argv[1])
from bench_stats import against_floors, keep_all_verdict, load_rounds, ms, rounds_note

work, strict, idle = sys.argv[2], sys.argv[3] == "1", sys.argv[4]
target, states, rows = float(sys.argv[5]), sys.argv[6].split(), sys.argv[7:]
missed = False

print("| page | picture | runs | tilvex-cli median (IQR) | keep-all floor median (IQR) "
      "| streaming floor median (IQR) | cli / keep-all (IQR) (target) | cli / streaming (IQR) "
      "| verdict |")
print("|---|---|---|---|---|---|---|---|---|")
for row in rows:
    name, size, side = row.split()[:3]
    for state in states:
        times, runs, (keep, keep_text), (_, stream_text) = against_floors(work, name, state)
        ok, verdict, goal, what = keep_all_verdict(state, keep, target, runs, idle)
        missed |= ok is False
        print(f"| 100 x {size}x{size} | {side}x{side} | {what} | {ms(times['tilvex-cli'])} "
              f"| {ms(times['keep-all'])} | {ms(times['streaming'])} | {keep_text}{goal} "
              f"| {stream_text} | {verdict} |")

print()
print("| page | tilvex-cli peak RSS | keep-all floor peak RSS | streaming floor peak RSS "
      "| minor faults: cli / keep-all / streaming | tile order | output vs floor |")
print("|---|---|---|---|---|---|---|")
for row in rows:
    name, size, _, cli_rss, keep_rss, stream_rss, order, same = row.split()
    faults = load_rounds(f"{work}/{name}.warm.times.json")["minflt"]
    shown = " / ".join(f"{statistics.median(faults[k]):.0f}"
                       for k in ("tilvex-cli", "keep-all", "streaming"))
    print(f"| 100 x {size}x{size} | {float(cli_rss) / 1024:.1f} MiB "
          f"| {float(keep_rss) / 1024:.1f} MiB | {float(stream_rss) / 1024:.1f} MiB | {shown} "
          f"| {order} | {same} |")

print("\n" + rounds_note(states, idle) + " The two floors' pictures are identical (checked); "
      "'output vs floor' compares tilvex-cli's with them.")
sys.exit(3 if strict and missed else 0)
EOF
print_footer
