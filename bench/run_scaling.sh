#!/usr/bin/env bash
# How tilvex-cli's distance from the streaming floor changes with the page: `tilvex-cli extract`
# against `tilvex-extract-floor --stream`, and `tilvex-cli assemble --columns C` against
# `tilvex-extract-floor --stream --join-encode C`, on generated pages of 10, 25, 50 and 100 tiles
# (grids of 2x5, 5x5, 5x10 and 10x10, rows x columns) of 128, 256, 512 and 1024 px. Prints the
# fault probe's figures of the same run, then a markdown table for each command: median times,
# the median of the pairs' ratios, and peak RSS (GNU time's %M, median of fresh runs).
#
# usage: bench/run_scaling.sh [--cli PATH] [--floor PATH] [--make-page PATH] [--probe PATH]
#          [--pairs N] [--warmup N] [--cold] [--idle SECONDS] [--grids "RxC ..."]
#          [--sizes "PX ..."] [--rss-runs N] [--work-dir DIR] [--keep]
# --pairs is the number of timed pairs per page and command (default 7), after --warmup untimed
# ones (default 1); --cold idles --idle seconds (default 3) before every timed run instead of
# running each right after an untimed run of itself. --grids and --sizes take a subset or other
# values (at least 2 rows, at most 200 tiles, 1..4096 px). --rss-runs (default 3) fresh runs of
# each command give its peak RSS. The binaries may also come from TILVEX_CLI, FLOOR, MAKE_PAGE
# and FAULT_PROBE; the defaults are under ${BUILD_DIR:-build}/ at the top of the repository.
set -euo pipefail

script=run_scaling.sh
help_lines=17
# shellcheck source-path=SCRIPTDIR source=bench_common.sh
source "$(dirname "${BASH_SOURCE[0]}")/bench_common.sh"
pairs=${PAIRS:-7}
rss_runs=${RSS_RUNS:-3}
cold=0
grids="2x5 5x5 5x10 10x10"
sizes="128 256 512 1024"

extra_option() {
  case $1 in
    --cold) cold=1; consumed=1 ;;
    --grids) grids=${2:?--grids needs a list}; consumed=2 ;;
    --sizes) sizes=${2:?--sizes needs a list}; consumed=2 ;;
    *) return 1 ;;
  esac
}

parse_options "$@"
for grid in $grids; do
  [[ $grid =~ ^([1-9][0-9]*)x([1-9][0-9]*)$ ]] || die "expected a grid like 5x10, got '$grid'"
  ((BASH_REMATCH[1] >= 2 && BASH_REMATCH[1] * BASH_REMATCH[2] <= 200)) ||
    die "grid $grid: assemble needs at least 2 rows, and a page holds at most 200 tiles here"
done
for size in $sizes; do
  [[ $size =~ ^[1-9][0-9]*$ && $size -le 4096 ]] || die "expected a tile size 1..4096, got '$size'"
done
((!cold || idle > 0)) || die "--cold needs --idle of 1 second or more"
state=warm
((cold)) && state=cold
setup_work_dir
print_header

started=$SECONDS
rows=()
for size in $sizes; do
  for grid in $grids; do
    grid_rows=${grid%x*} grid_columns=${grid#*x}
    tiles=$((grid_rows * grid_columns))
    name=scale_${grid}_$size
    page=$work/$name.obml
    folder=$work/$name
    cli_out=$work/$name.cli.jpg
    floor_out=$work/$name.floor.jpg
    draw_page "$name" "$grid_rows" "$grid_columns" "$size"

    # Same work first: the same number of segment files, pictures of the same size.
    rm -rf "$folder"
    "$floor" --stream "$page" >/dev/null || die "$name: the streaming floor failed"
    floor_files=$(count_segments "$folder")
    rm -rf "$folder"
    "$cli" extract "$page" >/dev/null || die "$name: tilvex-cli extract failed"
    cli_files=$(count_segments "$folder")
    [[ $floor_files == "$tiles" && $cli_files == "$tiles" ]] ||
      die "$name: expected $tiles segment files, floor wrote $floor_files, cli wrote $cli_files"
    prepare="rm -rf '$folder' '$cli_out' '$floor_out'"
    bash -c "$prepare"
    "$floor" --stream --join-encode "$grid_columns" "$floor_out" "$page" >/dev/null ||
      die "$name: the streaming floor's join failed"
    "$cli" assemble "$page" --columns "$grid_columns" -o "$cli_out" >/dev/null ||
      die "$name: tilvex-cli assemble failed"
    for out in "$floor_out" "$cli_out"; do
      read -r width height < <(jpeg_size "$out")
      [[ $width == $((grid_columns * size)) && $height == $((grid_rows * size)) ]] ||
        die "$name: $out is ${width}x$height, expected $((grid_columns * size))x$((grid_rows * size))"
    done
    same=$(cmp -s "$cli_out" "$floor_out" && echo identical || echo different)

    options=(--pairs "$pairs" --warmup "$warmup" --prepare "$prepare")
    if ((cold)); then options+=(--idle "$idle"); else options+=(--primed); fi
    echo "Timing $name: extract, $pairs pairs ..." >&2
    python3 "$bench_dir/paired_times.py" "${options[@]}" --out "$work/$name.extract.json" \
      tilvex-cli "'$cli' extract '$page'" floor "'$floor' --stream '$page'" ||
      die "$name: a timed run failed"
    echo "Timing $name: assemble, $pairs pairs ..." >&2
    python3 "$bench_dir/paired_times.py" "${options[@]}" --out "$work/$name.assemble.json" \
      tilvex-cli "'$cli' assemble '$page' --columns $grid_columns -o '$cli_out'" \
      floor "'$floor' --stream --join-encode $grid_columns '$floor_out' '$page'" ||
      die "$name: a timed run failed"

    echo "Measuring peak memory on $name ..." >&2
    rss=(
      "$(peak_rss "$prepare" "$cli" extract "$page")"
      "$(peak_rss "$prepare" "$floor" --stream "$page")"
      "$(peak_rss "$prepare" "$cli" assemble "$page" --columns "$grid_columns" -o "$cli_out")"
      "$(peak_rss "$prepare" "$floor" --stream --join-encode "$grid_columns" "$floor_out" "$page")"
    )
    rows+=("$name $tiles $grid $size $same ${rss[*]}")
  done
done

python3 - "$bench_dir" "$work" "$state" "$idle" "$pairs" "$rss_runs" "${rows[@]}" <<'EOF'
import statistics
import sys

sys.path.insert(0, sys.argv[1])
from bench_stats import load_rounds, ratios, summary

work, state, idle, pairs, rss_runs, rows = (sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5],
                                           sys.argv[6], sys.argv[7:])

for index, command in enumerate(("extract", "assemble")):
    print(f"\n`tilvex-cli {command}` against the streaming floor:\n")
    extra = " | picture | output vs floor" if command == "assemble" else ""
    print(f"| tiles | grid | tile px | tilvex-cli median | floor median | ratio (IQR) "
          f"| tilvex-cli peak RSS | floor peak RSS{extra} |")
    print("|---|---|---|---|---|---|---|---" + ("|---|---" if extra else "") + "|")
    for row in rows:
        name, tiles, grid, size, same, *rss = row.split()
        cli_rss, floor_rss = (float(v) / 1024 for v in rss[2 * index:2 * index + 2])
        data = load_rounds(f"{work}/{name}.{command}.json")
        times = data["times"]
        ratio, iqr = summary(ratios(data, "tilvex-cli", "floor"))
        line = (f"| {tiles} | {grid} | {size} | {statistics.median(times['tilvex-cli']) * 1e3:.1f} ms "
                f"| {statistics.median(times['floor']) * 1e3:.1f} ms | {ratio:.3f} ({iqr:.3f}) "
                f"| {cli_rss:.1f} MiB | {floor_rss:.1f} MiB")
        if extra:
            r, c = (int(v) for v in grid.split("x"))
            line += f" | {c * int(size)}x{r * int(size)} | {same}"
        print(line + " |")

how = (f"cold: {idle} s idle before every run" if state == "cold"
       else "warm: each timed run right after an untimed run of the same command")
print(f"\n{pairs} timed pairs per page and command, the order swapped every pair, {how}; the ratio "
      "is the median of the pairs' ratios; peak RSS is the median of GNU time's %M over "
      f"{rss_runs} fresh runs. "
      "Grids are rows x columns; assemble is given the grid's columns.")
EOF
echo "Run time: $((SECONDS - started)) s after the probe." >&2
print_footer
