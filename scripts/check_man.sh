#!/usr/bin/env bash
# Checks manual pages, plain or gzipped: scripts/check_man.sh TILVEX_CLI PAGE...
# Each page must format without a single warning (groff, and man as lintian runs it), give a
# whatis entry, and carry no unfilled @VAR@; the tilvex-cli page must name exactly the commands
# and long options that `tilvex-cli --help` lists.
set -euo pipefail

cli=$1
shift
export LC_ALL=C.UTF-8 MANWIDTH=80
failed=0
fail() {
  echo "check_man: $*" >&2
  failed=1
}

page_text() {
  case $1 in
    *.gz) zcat "$1" ;;
    *) cat "$1" ;;
  esac
}

for page in "$@"; do
  name=$(basename "$page" .gz)
  out=$(page_text "$page" | groff -man -Tutf8 -ww -z 2>&1)
  [ -z "$out" ] || fail "$name: groff says: $out"
  out=$(man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
  [ -z "$out" ] || fail "$name: man says: $out"
  whatis=$(lexgrog "$page" 2>&1) || fail "$name: no whatis entry: $whatis"
  case "$whatis" in
    *": \"${name%.1} - "*) ;;
    *) fail "$name: whatis entry is not \"${name%.1} - ...\": $whatis" ;;
  esac
  if page_text "$page" | grep -n '@[A-Za-z_]*@' >&2; then fail "$name: unfilled variable"; fi

  if [ "$name" = tilvex-cli.1 ]; then
    # What the program offers: its commands, and the long options of each.
    commands=$("$cli" --help | sed -n '/^Subcommands:/,$p' | sed -n 's/^  \([a-z][a-z-]*\) .*/\1/p')
    [ -n "$commands" ] || fail "no commands in tilvex-cli --help"
    offered=$(for c in "" $commands; do "$cli" $c --help; done | grep -o -- '--[a-z][a-z-]*' | sort -u)
    # What the page documents.
    text=$(page_text "$page" | sed 's/\\-/-/g; s/\\f[BIRP]//g')
    documented=$(grep -o -- '--[a-z][a-z-]*' <<<"$text" | sort -u)
    for c in $commands; do
      grep -q "^\.B tilvex-cli $c\$" <<<"$text" || fail "$name: command $c not in the synopsis"
      grep -q "^\.B $c " <<<"$text" || fail "$name: command $c not described"
    done
    missing=$(comm -23 <(echo "$offered") <(echo "$documented"))
    [ -z "$missing" ] || fail "$name: options not documented: $(echo $missing)"
    extra=$(comm -13 <(echo "$offered") <(echo "$documented"))
    [ -z "$extra" ] || fail "$name: options the program does not have: $(echo $extra)"
  fi
done
exit "$failed"
