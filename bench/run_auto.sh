#!/usr/bin/env bash
# Times `tilvex-cli assemble PAGE --auto -o OUT.jpg` against
# `tilvex-cli assemble PAGE --columns 10 -o OUT.jpg` on the two pages of run_extract.sh (100 tiles
# of 256x256 and 100 tiles of 1024x1024): what finding the grid and the arrangement costs over
# being told the column count.
#
# usage: bench/run_auto.sh [--cli PATH] [--make-page PATH] [--pairs N] [--warmup N]
#          [--work-dir DIR] [--keep] [--strict]
# The binaries may also come from TILVEX_CLI and MAKE_PAGE; the defaults are under
# ${BUILD_DIR:-build}/ at the top of the repository. With --strict the exit status is 3 when the
# target is missed.
set -euo pipefail

script=run_auto.sh
help_lines=11
# shellcheck source=bench_common.sh
source "$(dirname "${BASH_SOURCE[0]}")/bench_common.sh"
parse_options "$@"
prepare_pages

readonly columns=$tiles_per_side target=1.5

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

  time_rounds "$name" warm "$prepare" \
    auto "'$cli' assemble '$page' --auto -o '$auto_out'" \
    columns "'$cli' assemble '$page' --columns $columns -o '$manual_out'"
done

python3 - "$bench_dir" "$work" "$pairs" "$strict" "$target" "${page_names[@]}" <<'EOF_PY'
import sys

sys.path.insert(0, sys.argv[1])
from bench_stats import load_pairs, summary

work, pairs, strict = sys.argv[2], int(sys.argv[3]), sys.argv[4] == "1"
target, names = float(sys.argv[5]), sys.argv[6:]
sizes = {"small": 256, "large": 1024}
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
sys.exit(3 if strict and missed else 0)
EOF_PY
