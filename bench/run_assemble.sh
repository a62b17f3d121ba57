#!/usr/bin/env bash
# Times `tilvex-cli assemble PAGE --columns 10 -o OUT.jpg` against
# `tilvex-extract-floor --join-encode 10 OUT.jpg PAGE` on the two pages of run_extract.sh (100 tiles
# of 256x256 and 100 tiles of 1024x1024), and shows the peak memory of both.
#
# usage: bench/run_assemble.sh [--cli PATH] [--floor PATH] [--make-page PATH] [--pairs N]
#          [--warmup N] [--rss-runs N] [--work-dir DIR] [--keep] [--strict]
# The binaries may also come from TILVEX_CLI, FLOOR and MAKE_PAGE; the defaults are under
# ${BUILD_DIR:-build}/ at the top of the repository. With --strict the exit status is 3 when a
# target is missed.
set -euo pipefail

script=run_assemble.sh
help_lines=10
# shellcheck source=bench_common.sh
source "$(dirname "${BASH_SOURCE[0]}")/bench_common.sh"
parse_options "$@"
prepare_pages

readonly columns=$tiles_per_side target=1.2

# Width and height from the first frame header of a JPEG file, "0 0" when there is none.
jpeg_size() {
  python3 - "$1" <<'EOF'
import struct, sys

data = open(sys.argv[1], "rb").read()
i = 2
while i + 9 <= len(data) and data[i] == 0xFF:
    marker = data[i + 1]
    if marker == 0xFF:
        i += 1
        continue
    length = struct.unpack(">H", data[i + 2:i + 4])[0]
    if 0xC0 <= marker <= 0xCF and marker not in (0xC4, 0xC8, 0xCC):
        height, width = struct.unpack(">HH", data[i + 5:i + 9])
        print(width, height)
        sys.exit(0)
    i += 2 + length
print(0, 0)
EOF
}

rows=()
for name in "${page_names[@]}"; do
  page=$work/$name.obml
  folder=$work/$name
  cli_out=$work/$name.cli.jpg
  floor_out=$work/$name.floor.jpg
  size=${tile_size[$name]}
  side=$((tiles_per_side * size))
  prepare="rm -rf '$folder' '$cli_out' '$floor_out'"

  # Both must make the same picture before their times mean anything.
  bash -c "$prepare"
  "$floor" --join-encode "$columns" "$floor_out" "$page" >/dev/null || die "$name: the floor failed"
  "$cli" assemble "$page" --columns "$columns" -o "$cli_out" --json >"$work/$name.cli.json" ||
    die "$name: tilvex-cli failed"
  for out in "$floor_out" "$cli_out"; do
    [[ -s $out ]] || die "$name: no picture in $out"
    read -r width height < <(jpeg_size "$out")
    [[ $width == "$side" && $height == "$side" ]] ||
      die "$name: $out is ${width}x$height, expected ${side}x$side"
  done
  # The raster order is the right answer on these pages; a wrong one still costs the same work.
  tile_order=$(python3 -c 'import json, sys
p = json.load(open(sys.argv[1]))["placement"]
print("raster" if p == list(range(100)) else "other")' "$work/$name.cli.json")
  [[ $tile_order == raster ]] || echo "$script: $name: tilvex-cli placed the tiles out of order" >&2
  same=$(cmp -s "$cli_out" "$floor_out" && echo identical || echo different)

  time_pairs "$name" "$prepare" \
    tilvex-cli "'$cli' assemble '$page' --columns $columns -o '$cli_out'" \
    floor "'$floor' --join-encode $columns '$floor_out' '$page'"

  echo "Measuring peak memory on the $name page ..." >&2
  cli_rss=$(peak_rss "$prepare" "$cli" assemble "$page" --columns "$columns" -o "$cli_out")
  floor_rss=$(peak_rss "$prepare" "$floor" --join-encode "$columns" "$floor_out" "$page")
  rows+=("$name $size $side $cli_rss $floor_rss $tile_order $same")
done

python3 - "$bench_dir" "$work" "$pairs" "$strict" "$target" "${rows[@]}" <<'EOF'
import sys

sys.path.insert(0, sys.argv[1])
from bench_stats import MIB, load_pairs, summary

work, pairs, strict = sys.argv[2], int(sys.argv[3]), sys.argv[4] == "1"
target, rows = float(sys.argv[5]), sys.argv[6:]
missed = False

print("| page | picture | tilvex-cli median (IQR) | floor median (IQR) | ratio (IQR) (target) | verdict "
      "| tilvex-cli peak RSS | floor peak RSS | tile order | output vs floor |")
print("|---|---|---|---|---|---|---|---|---|---|")
for row in rows:
    name, size, side, cli_rss, floor_rss, order, same = row.split()
    cli_times, floor_times, ratios = load_pairs(work, name, "tilvex-cli", "floor")
    cli, cli_iqr = summary(cli_times)
    floor, floor_iqr = summary(floor_times)
    ratio, ratio_iqr = summary(ratios)
    ok = ratio <= target
    missed |= not ok
    print(f"| 100 x {size}x{size} | {side}x{side} | {cli * 1e3:.1f} ms ({cli_iqr * 1e3:.1f}) "
          f"| {floor * 1e3:.1f} ms ({floor_iqr * 1e3:.1f}) | {ratio:.3f} ({ratio_iqr:.3f}) (<= {target}) "
          f"| {'met' if ok else 'MISSED'} | {float(cli_rss) / 1024:.1f} MiB "
          f"| {float(floor_rss) / 1024:.1f} MiB | {order} | {same} |")
print(f"\n{pairs} timed pairs per page, the order swapped every pair; the ratio is the median of "
      "the pairs' ratios; peak RSS is the median of GNU time's %M.")
sys.exit(3 if strict and missed else 0)
EOF
