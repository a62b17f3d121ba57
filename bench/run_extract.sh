#!/usr/bin/env bash
# Times `tilvex-cli extract PAGE` against tilvex-extract-floor on two generated pages (100 tiles
# of 256x256 and 100 tiles of 1024x1024), and measures the peak memory of both.
#
# usage: bench/run_extract.sh [--cli PATH] [--floor PATH] [--make-page PATH] [--rounds N]
#          [--runs N] [--warmup N] [--rss-runs N] [--work-dir DIR] [--keep] [--strict]
# The binaries may also come from TILVEX_CLI, FLOOR and MAKE_PAGE; the defaults are under
# ${BUILD_DIR:-build}/ at the top of the repository. With --strict the exit status is 3 when a
# target is missed.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build}
cli=${TILVEX_CLI:-$build/src/cli/tilvex-cli}
floor=${FLOOR:-$build/bench/tilvex-extract-floor}
make_page=${MAKE_PAGE:-$build/tools/tilvex-make-page}
rounds=${ROUNDS:-4}
runs=${RUNS:-5}
warmup=${WARMUP:-1}
rss_runs=${RSS_RUNS:-5}
work=${WORK_DIR:-}
keep=0
strict=0

die() {
  echo "run_extract.sh: $*" >&2
  exit 2
}

while (($#)); do
  case $1 in
    --cli) cli=${2:?--cli needs a path}; shift 2 ;;
    --floor) floor=${2:?--floor needs a path}; shift 2 ;;
    --make-page) make_page=${2:?--make-page needs a path}; shift 2 ;;
    --rounds) rounds=${2:?--rounds needs a number}; shift 2 ;;
    --runs) runs=${2:?--runs needs a number}; shift 2 ;;
    --warmup) warmup=${2:?--warmup needs a number}; shift 2 ;;
    --rss-runs) rss_runs=${2:?--rss-runs needs a number}; shift 2 ;;
    --work-dir) work=${2:?--work-dir needs a path}; shift 2 ;;
    --keep) keep=1; shift ;;
    --strict) strict=1; shift ;;
    -h | --help) sed -n '2,9p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) die "unknown argument '$1' (see --help)" ;;
  esac
done

for n in "$rounds" "$runs" "$rss_runs"; do
  [[ $n =~ ^[1-9][0-9]*$ ]] || die "expected a positive count, got '$n'"
done
[[ $warmup =~ ^[0-9]+$ ]] || die "expected a warmup count, got '$warmup'"
for bin in "$cli" "$floor" "$make_page"; do
  [[ -x $bin ]] || die "not an executable: $bin (build it, or pass its path)"
done
for tool in hyperfine python3; do
  command -v "$tool" >/dev/null || die "$tool is not installed"
done
[[ -x /usr/bin/time ]] || die "GNU time is missing (apt-get install -y time)"

if [[ -z $work ]]; then
  work=$(mktemp -d /tmp/tilvex-bench.XXXXXX)
  ((keep)) || trap 'rm -rf "$work"' EXIT
fi
mkdir -p "$work"
work=$(cd "$work" && pwd)

# name  tile-size  wall-time target (cli / floor)
pages=("small 256 1.2" "large 1024 1.1")
readonly tiles_per_side=10 quality=85 seed=7

# A page left in --work-dir by an earlier run with the same tool and arguments is reused: the
# large one takes a while to draw.
echo "Pages in $work" >&2
for entry in "${pages[@]}"; do
  read -r name size _ <<<"$entry"
  args=(--rows "$tiles_per_side" --cols "$tiles_per_side" --tile-width "$size" --tile-height "$size"
    --quality "$quality" --seed "$seed")
  stamp="$(cksum <"$make_page") ${args[*]}"
  if [[ -f $work/$name.obml && $(cat "$work/$name.stamp" 2>/dev/null) == "$stamp" ]]; then
    continue
  fi
  echo "Generating $name.obml ..." >&2
  "$make_page" "${args[@]}" -o "$work/$name.obml"
  echo "$stamp" >"$work/$name.stamp"
done

# Peak RSS in KiB of one fresh run (the segment folder removed first), median of $rss_runs.
peak_rss() {
  local folder=$1
  shift
  local samples=()
  for ((i = 0; i < rss_runs; i++)); do
    rm -rf "$folder"
    /usr/bin/time -f %M -o "$work/rss.txt" "$@" >/dev/null || die "failed: $*"
    samples+=("$(tail -n 1 "$work/rss.txt")")
  done
  printf '%s\n' "${samples[@]}" | sort -n | awk '{ v[NR] = $1 } END {
    print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

count_segments() {
  local files=()
  shopt -s nullglob
  files=("$1"/*.jpg)
  shopt -u nullglob
  echo "${#files[@]}"
}

rows=()
for entry in "${pages[@]}"; do
  read -r name size target <<<"$entry"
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

  # hyperfine runs one command's runs before the other's; rounds in alternating order keep a
  # slow drift of the machine from landing on one side only.
  for ((r = 0; r < rounds; r++)); do
    echo "Timing $name page ($size x $size tiles), round $((r + 1)) of $rounds ..." >&2
    commands=(-n tilvex-cli "'$cli' extract '$page'" -n floor "'$floor' '$page'")
    if ((r % 2)); then
      commands=("${commands[@]:3:3}" "${commands[@]:0:3}")
    fi
    hyperfine --style basic --warmup "$warmup" --runs "$runs" --prepare "rm -rf '$folder'" \
      --export-json "$work/$name.$r.json" "${commands[@]}" >&2
  done

  echo "Measuring peak memory on the $name page ..." >&2
  cli_rss=$(peak_rss "$folder" "$cli" extract "$page")
  floor_rss=$(peak_rss "$folder" "$floor" "$page")
  rows+=("$name $size $target $cli_rss $floor_rss")
done

python3 - "$work" "$rounds" "$strict" "${rows[@]}" <<'EOF'
import json, statistics, sys

work, rounds, strict, rows = sys.argv[1], int(sys.argv[2]), sys.argv[3] == "1", sys.argv[4:]
tiles, mib = 100, 1024 * 1024
missed = False

def summary(times):
    q = statistics.quantiles(times, n=4) if len(times) > 1 else [times[0]] * 3
    return statistics.median(times), q[2] - q[0]

print("| page | tilvex-cli median (IQR) | floor median (IQR) | ratio (target) "
      "| tilvex-cli peak RSS | floor peak RSS | budget: pixels + 32 MiB | verdict |")
print("|---|---|---|---|---|---|---|---|")
for row in rows:
    name, size, target, cli_rss, floor_rss = row.split()
    size, target = int(size), float(target)
    times = {"tilvex-cli": [], "floor": []}
    for r in range(rounds):
        for result in json.load(open(f"{work}/{name}.{r}.json"))["results"]:
            times[result["command"]] += result["times"]
    cli, cli_iqr = summary(times["tilvex-cli"])
    floor, floor_iqr = summary(times["floor"])
    ratio = cli / floor
    pitch = (size * 3 + 3) // 4 * 4
    budget = tiles * size * pitch + 32 * mib
    cli_bytes, floor_bytes = float(cli_rss) * 1024, float(floor_rss) * 1024
    ok = ratio <= target and cli_bytes <= budget
    missed |= not ok
    n = len(times["tilvex-cli"])
    print(f"| {tiles} x {size}x{size} | {cli * 1e3:.1f} ms ({cli_iqr * 1e3:.1f}) "
          f"| {floor * 1e3:.1f} ms ({floor_iqr * 1e3:.1f}) | {ratio:.3f} (<= {target}) "
          f"| {cli_bytes / mib:.1f} MiB | {floor_bytes / mib:.1f} MiB | {budget / mib:.1f} MiB "
          f"| {'met' if ok else 'MISSED'} |")
print(f"\n{n} timed runs of each command per page, in {rounds} rounds of alternating order; "
      "peak RSS is the median of GNU time's %M.")
sys.exit(3 if strict and missed else 0)
EOF
