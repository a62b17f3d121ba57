#!/usr/bin/env bash
# Runs every fuzz target for the given number of seconds each (default 60), starting from the
# committed seed corpus. New finds go to build-fuzz/corpus/, never into the tree.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
[ -d build-fuzz ] || scripts/build.sh fuzz
for target in page_scan jpeg_decode settings columns_text save_picture auto_assembly page_structure; do
  work=build-fuzz/corpus/$target
  mkdir -p "$work"
  echo "fuzz-$target: ${seconds}s"
  # On a failure, the oracle's line says what differed; libFuzzer's last lines do not.
  if ! ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
    "build-fuzz/fuzz/fuzz-$target" -max_total_time="$seconds" -rss_limit_mb=2048 \
    -print_final_stats=1 "$work" "fuzz/corpus/$target" >"$work.log" 2>&1; then
    grep -E 'oracle:|ERROR|SUMMARY|Test unit written' "$work.log" >&2
    exit 1
  fi
  tail -n 4 "$work.log"
done
