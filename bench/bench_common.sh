# shellcheck shell=bash disable=SC2034,SC2154
# Shared by run_extract.sh, run_assemble.sh and run_scaling.sh: options, the generated pages, the
# fault probe, timing in rounds and peak memory. Sourced, not run; the caller sets `script` (its
# name, for messages) and `help_lines` first, may define `extra_option` (below), and reads the
# settings below (hence the disabled checks).

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bench_dir=$root/bench
build=${BUILD_DIR:-$root/build}
cli=${TILVEX_CLI:-$build/src/cli/tilvex-cli}
floor=${FLOOR:-$build/bench/tilvex-extract-floor}
make_page=${MAKE_PAGE:-$build/tools/tilvex-make-page}
probe=${FAULT_PROBE:-$build/bench/tilvex-fault-probe}
pairs=${PAIRS:-20}
warmup=${WARMUP:-1}
cold_pairs=${COLD_PAIRS:-6}
idle=${IDLE:-3}
rss_runs=${RSS_RUNS:-5}
work=${WORK_DIR:-}
keep=0
strict=0
command_line=bench/$script

# The pages run_extract.sh and run_assemble.sh use: name and tile size; 10 x 10 tiles, quality 85,
# seed 7.
page_names=(small large)
declare -A tile_size=([small]=256 [large]=1024)
readonly tiles_per_side=10 quality=85 seed=7

die() {
  echo "$script: $*" >&2
  exit 2
}

# Parses the options all scripts take; --help prints lines 2..$help_lines of the caller. A caller
# may define extra_option, called with the remaining arguments for an option not known here: it
# sets `consumed` to the number of arguments it took, or returns 1.
parse_options() {
  command_line="bench/$script${*:+ $*}"
  while (($#)); do
    case $1 in
      --cli) cli=${2:?--cli needs a path}; shift 2 ;;
      --floor) floor=${2:?--floor needs a path}; shift 2 ;;
      --make-page) make_page=${2:?--make-page needs a path}; shift 2 ;;
      --probe) probe=${2:?--probe needs a path}; shift 2 ;;
      --pairs) pairs=${2:?--pairs needs a number}; shift 2 ;;
      --warmup) warmup=${2:?--warmup needs a number}; shift 2 ;;
      --cold-pairs) cold_pairs=${2:?--cold-pairs needs a number}; shift 2 ;;
      --idle) idle=${2:?--idle needs a number of seconds}; shift 2 ;;
      --rss-runs) rss_runs=${2:?--rss-runs needs a number}; shift 2 ;;
      --work-dir) work=${2:?--work-dir needs a path}; shift 2 ;;
      --keep) keep=1; shift ;;
      --strict) strict=1; shift ;;
      -h | --help) sed -n "2,${help_lines}p" "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
      *)
        consumed=0
        if declare -F extra_option >/dev/null && extra_option "$@"; then
          shift "$consumed"
        else
          die "unknown argument '$1' (see --help)"
        fi
        ;;
    esac
  done

  for n in "$pairs" "$rss_runs"; do
    [[ $n =~ ^[1-9][0-9]*$ ]] || die "expected a positive count, got '$n'"
  done
  for n in "$warmup" "$cold_pairs"; do
    [[ $n =~ ^[0-9]+$ ]] || die "expected a count (0 or more), got '$n'"
  done
  [[ $idle =~ ^[0-9]+$ && $idle -le 600 ]] || die "expected whole seconds 0..600 for --idle, got '$idle'"
  ((cold_pairs == 0 || idle > 0)) || die "cold runs need --idle of 1 second or more"
  for bin in "$cli" "$floor" "$make_page" "$probe"; do
    [[ -x $bin ]] || die "not an executable: $bin (build it, or pass its path)"
  done
  command -v python3 >/dev/null || die "python3 is not installed"
  [[ -x /usr/bin/time ]] || die "GNU time is missing (apt-get install -y time)"
}

# Creates (or takes) the work folder.
setup_work_dir() {
  if [[ -z $work ]]; then
    work=$(mktemp -d /tmp/tilvex-bench.XXXXXX)
    ((keep)) || trap 'rm -rf "$work"' EXIT
  fi
  mkdir -p "$work"
  work=$(cd "$work" && pwd)
  echo "Pages in $work" >&2
}

# draw_page NAME ROWS COLUMNS SIZE: $work/NAME.obml, ROWS x COLUMNS tiles of SIZE x SIZE. A page
# left by an earlier run with the same tool and arguments is reused: large ones take a while.
draw_page() {
  local name=$1 args stamp
  args=(--rows "$2" --cols "$3" --tile-width "$4" --tile-height "$4" --quality "$quality"
    --seed "$seed")
  stamp="$(cksum <"$make_page") ${args[*]}"
  if [[ -f $work/$name.obml && $(cat "$work/$name.stamp" 2>/dev/null) == "$stamp" ]]; then
    return
  fi
  echo "Generating $name.obml ..." >&2
  "$make_page" "${args[@]}" -o "$work/$name.obml" >/dev/null || die "tilvex-make-page failed"
  echo "$stamp" >"$work/$name.stamp"
}

# The two pages of run_extract.sh and run_assemble.sh.
prepare_pages() {
  setup_work_dir
  local name
  for name in "${page_names[@]}"; do
    draw_page "$name" "$tiles_per_side" "$tiles_per_side" "${tile_size[$name]}"
  done
}

# What the run is: the command line, the commit, the date, the cores and the load.
print_run_line() {
  local commit
  commit=$(git -C "$root" describe --always --dirty 2>/dev/null || echo unknown)
  echo "$command_line; commit $commit; $(date '+%Y-%m-%d %H:%M %Z'); $(nproc) cores;" \
    "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
  echo
}

# Standard output starts with what the run was and the fault probe's figures, measured now, so the
# tables below can be read against what a page fault cost during the same run.
print_header() {
  print_run_line
  echo "Running the fault probe ..." >&2
  "$probe" --idle "$idle" || die "the fault probe failed"
  echo
}

print_footer() {
  echo
  echo "Load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)."
}

# time_rounds NAME STATE PREPARE LABEL CMD [LABEL CMD ...]: into $work/NAME.STATE.times.json,
# STATE warm ($pairs rounds after $warmup untimed ones, each timed run right after an untimed run
# of the same command) or cold ($cold_pairs rounds, $idle seconds of idle before each run); see
# paired_times.py.
time_rounds() {
  local name=$1 state=$2 prepare=$3
  shift 3
  local count=$pairs options=(--warmup "$warmup" --primed)
  if [[ $state == cold ]]; then
    count=$cold_pairs
    options=(--warmup 0 --idle "$idle")
  fi
  echo "Timing the $name page, $state, $count rounds ..." >&2
  python3 "$bench_dir/paired_times.py" --pairs "$count" "${options[@]}" --prepare "$prepare" \
    --out "$work/$name.$state.times.json" "$@" || die "$name: a timed run failed"
}

# The states to time: warm always, cold unless --cold-pairs 0.
states() {
  echo warm
  ((cold_pairs == 0)) || echo cold
}

# count_segments FOLDER: the number of .jpg files in it.
count_segments() {
  local files=()
  shopt -s nullglob
  files=("$1"/*.jpg)
  shopt -u nullglob
  echo "${#files[@]}"
}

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
