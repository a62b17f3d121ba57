#!/usr/bin/env bash
# Stress run: random pages, valid and corrupted (truncated, bit-flipped, markers spliced in, junk
# appended), through `tilvex-cli extract` and `tilvex-cli assemble` (with --columns, or on one page
# in three --auto) of the sanitizer build. One page in three holds a second picture (another
# drawing, tiles of their own size). One in eight has tiles of 150 to 230 pixels, whose pixels lie
# in the huge-page arena (the smaller ones do not), and always a second, smaller picture, and goes
# to --auto two times in three: the second picture is composed from images whose neighbours' blocks
# were freed since they were decoded (the first picture's, and the images' own as they are widened
# to 32 bits one at a time).
# Passes when no run crashes, no sanitizer speaks, every exit status is one the program documents,
# nothing is left beside a page but its segment folder and the chosen outputs, and every result
# holds against tilvex-check-page: the listing against the page's segments decoded on their own
# (no empty image where a segment decodes), the saved picture against the placed segments, and
# --auto's pictures against the rules of cut pictures and the placed segments.
#   scripts/stress.sh [PAGES] [SEED]
set -euo pipefail
cd "$(dirname "$0")/.."

pages=${1:-1000}
RANDOM=${2:-20261215}
[ -x build-asan/src/cli/tilvex-cli ] && [ -x build-asan/tools/tilvex-check-page ] ||
  scripts/build.sh asan
cli=$PWD/build-asan/src/cli/tilvex-cli
make_page=$PWD/build-asan/tools/tilvex-make-page
check=$PWD/build-asan/tools/tilvex-check-page
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1
# The page maker and the checker are not under test: their leak check at exit (a tenth of a second
# a run) would only slow the run down.
tool=(env ASAN_OPTIONS=detect_leaks=0)

size_of() { stat -c %s "$1"; }
# Overwrites one byte at an offset.
put_byte() { printf "$(printf '\\%03o' "$3")" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none; }

corrupt() {
  local page=$1 size kind offset
  size=$(size_of "$page")
  kind=$((RANDOM % 5))
  case $kind in
    0) ;;  # left valid
    1) truncate -s $((RANDOM * 32768 % (size + 1))) "$page" ;;
    2) for _ in $(seq $((1 + RANDOM % 8))); do
         offset=$(((RANDOM * 32768 + RANDOM) % size))
         put_byte "$page" "$offset" $((RANDOM % 256))
       done ;;
    3) offset=$(((RANDOM * 32768 + RANDOM) % size))
       put_byte "$page" "$offset" 255; put_byte "$page" $((offset + 1)) 216
       put_byte "$page" $((offset + 2)) 255; put_byte "$page" $((offset + 3)) 224 ;;
    4) head -c $((RANDOM % 5000)) /dev/urandom >>"$page" ;;
  esac
  echo "$kind"
}

declare -A statuses=()
failures=0 runs=0 checked=0
for i in $(seq "$pages"); do
  dir=$work/$i
  mkdir "$dir"
  large=$((RANDOM % 8 == 0))
  pictures=$((large ? 2 : 1 + (RANDOM % 3 == 0)))
  images=0
  for picture in $(seq $pictures); do
    if ((large)); then
      # The second picture has fewer tiles: --auto composes it last, after freeing the first.
      # Drawing large tiles in this build takes about 2 us a pixel, so they stay few.
      if ((picture == 1)); then
        rows=$((2 + RANDOM % 2)) cols=2
      elif ((RANDOM % 2)); then
        rows=1 cols=2
      else
        rows=2 cols=1
      fi
      width=$((150 + RANDOM % 81)) height=$((150 + RANDOM % 81)) quality=$((5 + RANDOM % 30))
    else
      rows=$((1 + RANDOM % 4)) cols=$((1 + RANDOM % 4))
      width=$((8 + RANDOM % 56)) height=$((8 + RANDOM % 56)) quality=$((10 + RANDOM % 90))
    fi
    "${tool[@]}" "$make_page" --rows $rows --cols $cols --tile-width $width --tile-height $height \
      --quality $quality --seed $((i * 2 + picture)) -o "$dir/picture.obml" 2>/dev/null
    cat "$dir/picture.obml" >>"$dir/page.obml"
    rm "$dir/picture.obml"
    images=$((images + rows * cols))
  done
  kind=$(corrupt "$dir/page.obml")
  auto=$((RANDOM % 3 < (large ? 2 : 1)))
  for command in extract assemble; do
    args=("$command" "$dir/page.obml" --json)
    if [ $command = assemble ]; then
      args+=(-o "$dir/out.png")
      if ((auto)); then args+=(--auto); else args+=(--columns $((RANDOM % (images + 1)))); fi
    fi
    ((RANDOM % 3 == 0)) && args+=(--delete-temp)
    set +e
    "$cli" "${args[@]}" >"$dir/out.txt" 2>"$dir/err.txt"
    status=$?
    set -e
    runs=$((runs + 1))
    statuses[$status]=$((${statuses[$status]:-0} + 1))
    problem=
    case $status in 0|1|2|3) ;; 4) ((auto)) && [ $command = assemble ] || problem="exit status 4" ;;
      *) problem="exit status $status" ;; esac
    grep -q -E 'AddressSanitizer|LeakSanitizer|runtime error' "$dir/err.txt" && problem="sanitizer report"
    stray=$(find "$dir" -mindepth 1 -maxdepth 1 ! -name page.obml ! -name page ! -name out.png \
              ! -name 'out-[0-9]*.png' ! -name out.txt ! -name err.txt)
    [ -n "$stray" ] && problem="stray file $stray"
    if [ -z "$problem" ] && [ $status = 0 ]; then
      if [ $command = extract ]; then
        oracle=("${tool[@]}" "$check" extract "$dir/page.obml" "$dir/out.txt")
      elif ((auto)); then
        oracle=("${tool[@]}" "$check" auto "$dir/page.obml" "$dir/out.txt")
      else
        oracle=("${tool[@]}" "$check" assemble "$dir/page.obml" "$dir/out.txt" "$dir/out.png")
      fi
      if "${oracle[@]}" 2>"$dir/check.txt"; then
        checked=$((checked + 1))
      else
        problem="$(cat "$dir/check.txt")"
      fi
      rm -f "$dir/check.txt"
    fi
    if [ -n "$problem" ]; then
      failures=$((failures + 1))
      cp -r "$dir" "/tmp/tilvex-stress-failure-$i" 2>/dev/null || true
      echo "page $i (corruption $kind), $command: $problem (kept in /tmp/tilvex-stress-failure-$i)" >&2
    fi
  done
  rm -rf "$dir"
done

summary=""
for s in $(echo "${!statuses[@]}" | tr ' ' '\n' | sort -n); do summary+=" status $s: ${statuses[$s]};"; done
echo "stress: $pages pages, $runs runs,$summary $checked results checked, $failures failures"
[ "$failures" -eq 0 ]
