#!/usr/bin/env bash
# Times `tilvex-cli assemble PAGE --auto -o OUT.jpg` against
# `tilvex-cli assemble PAGE --columns 10 -o OUT.jpg` on the two pages of run_extract.sh (100 tiles
# of 256x256 and 100 tiles of 1024x1024): what finding the grid and the arrangement costs over
# being told the column count, in time and in peak memory (GNU time, median of fresh runs), the
# latter against tiles at their decoded depth + picture + file + 32 MiB.
#
# usage: bench/run_auto.sh [--cli PATH] [--make-page PATH] [--pairs N] [--warmup N]
#          [--sizes "PX ..."] [--rss-runs N] [--work-dir DIR] [--keep] [--strict]
# --sizes: the tile sizes of the 10 x 10 pages (default "256 1024", the pages of run_extract.sh;
# "64" is the page of 64 px tiles the automatic assembly's own benchmark uses).
# The binaries may also come from TILVEX_CLI and MAKE_PAGE; the defaults are under
# ${BUILD_DIR:-build}/ at the top of the repository. With --strict the exit status is 3 when a
# target is missed.
set -euo pipefail

script=run_auto.sh
help_lines=14
# shellcheck source=bench_common.sh
source "$(dirname "${BASH_SOURCE[0]}")/bench_common.sh"
sizes="256 1024"
extra_option() {
  case $1 in
    --sizes) sizes=${2:?--sizes needs a list}; consumed=2 ;;
    *) return 1 ;;
  esac
}
parse_options "$@"
setup_work_dir
page_names=()
for size in $sizes; do
  [[ $size =~ ^[1-9][0-9]*$ ]] || die "expected tile sizes in pixels, got '$size'"
  case $size in
    256) name=small ;;
    1024) name=large ;;
    *) name=tiles$size ;;
  esac
  tile_size[$name]=$size
  page_names+=("$name")
  draw_page "$name" "$tiles_per_side" "$tiles_per_side" "$size"
done
print_run_line

# The automatic assembly at the price of being told the grid: --auto at most 1.2 x --columns.
readonly columns=$tiles_per_side target=1.2
rss_rows=()

for name in "${page_names[@]}"; do
  page=$work/$name.obml
  auto_out=$work/$name.auto.jpg
  manual_out=$work/$name.columns.jpg
  prepare="rm -rf '$work/$name' '$auto_out' '$manual_out'"

  # Both must make the same picture before their times mean anything.
  bash -c "$prepare"
  "$cli" assemble "$page" --auto -o "$auto_out" --json >"$work/$name.auto.json" ||
    die "$name: tilvex-cli --auto failed"
  "$cli" assemble "$page" --columns "$columns" -o "$manual_out" >/dev/null ||
    die "$name: tilvex-cli --columns failed"
  python3 - "$work/$name.auto.json" "$columns" <<'PY' || die "$name: --auto did not find the raster picture"
import json, sys
found = json.load(open(sys.argv[1]))
columns = int(sys.argv[2])
pictures = found["pictures"]
ok = (len(pictures) == 1 and pictures[0]["columns"] == columns
      and pictures[0]["placement"] == list(range(columns * columns)) and not found["unplaced"])
sys.exit(0 if ok else 1)
PY
  cmp -s "$auto_out" "$manual_out" || die "$name: the two pictures differ"
  # The file, the tiles' sizes and their decoded depths, for the memory budget.
  file_bytes=$(stat -c %s "$auto_out")
  bash -c "$prepare"
  "$cli" extract "$page" --json >"$work/$name.extract.json" || die "$name: tilvex-cli extract failed"

  time_rounds "$name" warm "$prepare" \
    auto "'$cli' assemble '$page' --auto -o '$auto_out'" \
    columns "'$cli' assemble '$page' --columns $columns -o '$manual_out'"

  echo "Measuring peak memory on the $name page ..." >&2
  auto_rss=$(peak_rss "$prepare" "$cli" assemble "$page" --auto -o "$auto_out")
  columns_rss=$(peak_rss "$prepare" "$cli" assemble "$page" --columns "$columns" -o "$manual_out")
  rss_rows+=("$name $auto_rss $columns_rss $file_bytes")
done

sizes_json=$(for name in "${page_names[@]}"; do echo "$name ${tile_size[$name]}"; done)
python3 - "$bench_dir" "$work" "$pairs" "$strict" "$target" "$rss_runs" "$sizes_json" "${rss_rows[@]}" <<'EOF_PY'
import json
import sys

sys.path.insert(0, sys.argv[1])
from bench_stats import MIB, load_pairs, summary

work, pairs, strict = sys.argv[2], int(sys.argv[3]), sys.argv[4] == "1"
target, rss_runs, rss_rows = float(sys.argv[5]), sys.argv[6], sys.argv[8:]
names = [row.split()[0] for row in rss_rows]
sizes = {line.split()[0]: int(line.split()[1]) for line in sys.argv[7].splitlines()}
missed = False

print("| page | --auto median (IQR) | --columns 10 median (IQR) | ratio (IQR) (target) | verdict |")
print("|---|---|---|---|---|")
for name in names:
    auto_times, columns_times, ratios = load_pairs(work, f"{name}.warm", "auto", "columns")
    auto, auto_iqr = summary(auto_times)
    manual, manual_iqr = summary(columns_times)
    ratio, ratio_iqr = summary(ratios)
    ok = ratio <= target
    missed |= not ok
    size = sizes.get(name, 0)
    print(f"| 100 x {size}x{size} | {auto * 1e3:.1f} ms ({auto_iqr * 1e3:.1f}) "
          f"| {manual * 1e3:.1f} ms ({manual_iqr * 1e3:.1f}) | {ratio:.3f} ({ratio_iqr:.3f}) "
          f"(<= {target}) | {'met' if ok else 'MISSED'} |")
print(f"\n{pairs} timed pairs per page, the order swapped every pair; the ratio is the median of "
      "the pairs' ratios. Both runs save the same picture, byte for byte.")


def dib_bytes(width, height, bits):
    """A block of rows padded to 4 bytes, as the program keeps its pixels."""
    return height * ((width * bits + 31) // 32 * 4)


print()
print("| page | --auto peak RSS | --columns 10 peak RSS | budget: tiles + picture + file + 32 MiB "
      "| verdict: --auto / --columns |")
print("|---|---|---|---|---|")
for row in rss_rows:
    name, auto_rss, columns_rss, file_bytes = row.split()
    images = json.load(open(f"{work}/{name}.extract.json"))["images"]
    tiles = sum(dib_bytes(i["width"], i["height"], i["bits"]) for i in images)
    picture = json.load(open(f"{work}/{name}.auto.json"))["pictures"][0]
    budget = tiles + dib_bytes(picture["width"], picture["height"], 24) + int(file_bytes) + 32 * MIB
    verdicts = []
    for rss in (auto_rss, columns_rss):
        ok = float(rss) * 1024 <= budget
        missed |= not ok
        verdicts.append("met" if ok else "MISSED")
    size = sizes.get(name, 0)
    print(f"| 100 x {size}x{size} | {float(auto_rss) / 1024:.1f} MiB "
          f"| {float(columns_rss) / 1024:.1f} MiB | {budget / MIB:.1f} MiB "
          f"({tiles / MIB:.1f} + {dib_bytes(picture['width'], picture['height'], 24) / MIB:.1f} "
          f"+ {int(file_bytes) / MIB:.1f} + 32) | {' / '.join(verdicts)} |")
print(f"\nPeak RSS: GNU time's %M, median of {rss_runs} fresh runs.")
sys.exit(3 if strict and missed else 0)
EOF_PY
