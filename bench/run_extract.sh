#!/usr/bin/env bash
# Times `tilvex-cli extract PAGE` against tilvex-extract-floor on two generated pages (100 tiles
# of 256x256 and 100 tiles of 1024x1024), and measures the peak memory of both.
#
# usage: bench/run_extract.sh [--cli PATH] [--floor PATH] [--make-page PATH] [--pairs N]
#          [--warmup N] [--rss-runs N] [--work-dir DIR] [--keep] [--strict]
# The binaries may also come from TILVEX_CLI, FLOOR and MAKE_PAGE; the defaults are under
# ${BUILD_DIR:-build}/ at the top of the repository. With --strict the exit status is 3 when a
# target is missed.
set -euo pipefail

script=run_extract.sh
help_lines=9
# shellcheck source=bench_common.sh
source "$(dirname "${BASH_SOURCE[0]}")/bench_common.sh"
parse_options "$@"
prepare_pages

# Wall-time target (cli / floor) per page.
declare -A target=([small]=1.2 [large]=1.1)

count_segments() {
  local files=()
  shopt -s nullglob
  files=("$1"/*.jpg)
  shopt -u nullglob
  echo "${#files[@]}"
}

rows=()
for name in "${page_names[@]}"; do
  page=$work/$name.obml
  folder=$work/$name

  # Both must do the same work before their times mean anything.
  rm -rf "$folder"
  "$floor" "$page" >/dev/null || die "$name: the floor failed"
  floor_files=$(count_segments "$folder")
  rm -rf "$folder"
  "$cli" extract "$page" >/dev/null || die "$name: tilvex-cli failed"
  cli_files=$(count_segments "$folder")
  [[ $floor_files == 100 && $cli_files == 100 ]] ||
    die "$name: expected 100 segment files, floor wrote $floor_files, cli wrote $cli_files"

  prepare="rm -rf '$folder'"
  time_pairs "$name" "$prepare" tilvex-cli "'$cli' extract '$page'" floor "'$floor' '$page'"

  echo "Measuring peak memory on the $name page ..." >&2
  cli_rss=$(peak_rss "$prepare" "$cli" extract "$page")
  floor_rss=$(peak_rss "$prepare" "$floor" "$page")
  rows+=("$name ${tile_size[$name]} ${target[$name]} $cli_rss $floor_rss")
done

python3 - "$bench_dir" "$work" "$pairs" "$strict" "${rows[@]}" <<'EOF'
import sys

sys.path.insert(0, sys.argv[1])
from bench_stats import MIB, load_pairs, summary

work, pairs, strict, rows = sys.argv[2], int(sys.argv[3]), sys.argv[4] == "1", sys.argv[5:]
tiles = 100
missed = False

print("| page | tilvex-cli median (IQR) | floor median (IQR) | ratio (IQR) (target) "
      "| tilvex-cli peak RSS | floor peak RSS | budget: pixels + 32 MiB | verdict |")
print("|---|---|---|---|---|---|---|---|")
for row in rows:
    name, size, target, cli_rss, floor_rss = row.split()
    size, target = int(size), float(target)
    cli_times, floor_times, ratios = load_pairs(work, name, "tilvex-cli", "floor")
    cli, cli_iqr = summary(cli_times)
    floor, floor_iqr = summary(floor_times)
    ratio, ratio_iqr = summary(ratios)
    pitch = (size * 3 + 3) // 4 * 4
    budget = tiles * size * pitch + 32 * MIB
    cli_bytes, floor_bytes = float(cli_rss) * 1024, float(floor_rss) * 1024
    ok = ratio <= target and cli_bytes <= budget
    missed |= not ok
    print(f"| {tiles} x {size}x{size} | {cli * 1e3:.1f} ms ({cli_iqr * 1e3:.1f}) "
          f"| {floor * 1e3:.1f} ms ({floor_iqr * 1e3:.1f}) | {ratio:.3f} ({ratio_iqr:.3f}) (<= {target}) "
          f"| {cli_bytes / MIB:.1f} MiB | {floor_bytes / MIB:.1f} MiB | {budget / MIB:.1f} MiB "
          f"| {'met' if ok else 'MISSED'} |")
print(f"\n{pairs} timed pairs per page, the order swapped every pair; the ratio is the median of "
      "the pairs' ratios; peak RSS is the median of GNU time's %M.")
sys.exit(3 if strict and missed else 0)
EOF
