# shellcheck shell=bash disable=SC2034,SC2154
# Shared by run_extract.sh and run_assemble.sh: options, the generated pages, timing in pairs
# and peak memory. Sourced, not run; the caller sets `script` (its name, for
# messages) and `help_lines` first, and reads the settings below (hence the disabled checks).

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bench_dir=$root/bench
build=${BUILD_DIR:-$root/build}
cli=${TILVEX_CLI:-$build/src/cli/tilvex-cli}
floor=${FLOOR:-$build/bench/tilvex-extract-floor}
make_page=${MAKE_PAGE:-$build/tools/tilvex-make-page}
pairs=${PAIRS:-20}
warmup=${WARMUP:-1}
rss_runs=${RSS_RUNS:-5}
work=${WORK_DIR:-}
keep=0
strict=0

# The pages both benchmarks use: name and tile size; 10 x 10 tiles, quality 85, seed 7.
page_names=(small large)
declare -A tile_size=([small]=256 [large]=1024)
readonly tiles_per_side=10 quality=85 seed=7

die() {
  echo "$script: $*" >&2
  exit 2
}

# Parses the options both scripts take; --help prints lines 2..$help_lines of the caller.
parse_options() {
  while (($#)); do
    case $1 in
      --cli) cli=${2:?--cli needs a path}; shift 2 ;;
      --floor) floor=${2:?--floor needs a path}; shift 2 ;;
      --make-page) make_page=${2:?--make-page needs a path}; shift 2 ;;
      --pairs) pairs=${2:?--pairs needs a number}; shift 2 ;;
      --warmup) warmup=${2:?--warmup needs a number}; shift 2 ;;
      --rss-runs) rss_runs=${2:?--rss-runs needs a number}; shift 2 ;;
      --work-dir) work=${2:?--work-dir needs a path}; shift 2 ;;
      --keep) keep=1; shift ;;
      --strict) strict=1; shift ;;
      -h | --help) sed -n "2,${help_lines}p" "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
      *) die "unknown argument '$1' (see --help)" ;;
    esac
  done

  for n in "$pairs" "$rss_runs"; do
    [[ $n =~ ^[1-9][0-9]*$ ]] || die "expected a positive count, got '$n'"
  done
  [[ $warmup =~ ^[0-9]+$ ]] || die "expected a warmup count, got '$warmup'"
  for bin in "$cli" "$floor" "$make_page"; do
    [[ -x $bin ]] || die "not an executable: $bin (build it, or pass its path)"
  done
  command -v python3 >/dev/null || die "python3 is not installed"
  [[ -x /usr/bin/time ]] || die "GNU time is missing (apt-get install -y time)"
}

# Creates (or takes) the work folder and draws the pages into it. A page left in --work-dir by an
# earlier run with the same tool and arguments is reused: the large one takes a while to draw.
prepare_pages() {
  if [[ -z $work ]]; then
    work=$(mktemp -d /tmp/tilvex-bench.XXXXXX)
    ((keep)) || trap 'rm -rf "$work"' EXIT
  fi
  mkdir -p "$work"
  work=$(cd "$work" && pwd)

  echo "Pages in $work" >&2
  local name size args stamp
  for name in "${page_names[@]}"; do
    size=${tile_size[$name]}
    args=(--rows "$tiles_per_side" --cols "$tiles_per_side" --tile-width "$size"
      --tile-height "$size" --quality "$quality" --seed "$seed")
    stamp="$(cksum <"$make_page") ${args[*]}"
    if [[ -f $work/$name.obml && $(cat "$work/$name.stamp" 2>/dev/null) == "$stamp" ]]; then
      continue
    fi
    echo "Generating $name.obml ..." >&2
    "$make_page" "${args[@]}" -o "$work/$name.obml"
    echo "$stamp" >"$work/$name.stamp"
  done
}

# time_pairs NAME PREPARE LABEL_A CMD_A LABEL_B CMD_B: $pairs timed pairs (after $warmup untimed
# ones) into $work/NAME.times.json; see paired_times.py.
time_pairs() {
  local name=$1 prepare=$2
  echo "Timing the $name page, $pairs pairs ..." >&2
  python3 "$bench_dir/paired_times.py" --pairs "$pairs" --warmup "$warmup" --prepare "$prepare" \
    --out "$work/$name.times.json" "$3" "$4" "$5" "$6"
}

# peak_rss PREPARE COMMAND...: peak RSS in KiB of one fresh run (PREPARE run first through the
# shell), median of $rss_runs.
peak_rss() {
  local prepare=$1 i
  shift
  local samples=()
  for ((i = 0; i < rss_runs; i++)); do
    bash -c "$prepare"
    /usr/bin/time -f %M -o "$work/rss.txt" "$@" >/dev/null || die "failed: $*"
    samples+=("$(tail -n 1 "$work/rss.txt")")
  done
  printf '%s\n' "${samples[@]}" | sort -n | awk '{ v[NR] = $1 } END {
    print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
