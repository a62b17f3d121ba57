#!/usr/bin/env bash
# Builds the Debian package from a release build, unpacks it into a scratch root and runs the
# programs from there: scripts/package_check.sh [BUILD_DIR] (default: build).
# Everything it makes, the package included, goes to one scratch folder that is removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
build=$(realpath "${1:-build}")

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "package_check: $*" >&2
  exit 1
}

# CPack runs the build's preinstall step; make sure it finds nothing left to build.
cmake --build "$build" -j "$(nproc)" >/dev/null
# CPack's install writes the build tree's install_manifest.txt: put back what was there.
manifest=$build/install_manifest.txt
[ ! -e "$manifest" ] || cp -p "$manifest" "$scratch/manifest"
cpack_status=0
(cd "$scratch" && cpack -G DEB -B "$scratch/out" --config "$build/CPackConfig.cmake" >cpack.log 2>&1) ||
  cpack_status=$?
if [ -e "$scratch/manifest" ]; then cp -p "$scratch/manifest" "$manifest"; else rm -f "$manifest"; fi
[ "$cpack_status" -eq 0 ] || { cat "$scratch/cpack.log" >&2; fail "cpack failed"; }
debs=("$scratch"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one .deb, got: ${debs[*]}"
deb=${debs[0]}
echo "package: $(basename "$deb") ($(stat -c %s "$deb") bytes)"

# The control fields.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = tilvex ] || fail "Package is '$(field Package)'"
[ "$(field Section)" = graphics ] || fail "Section is '$(field Section)'"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Description)" ] || fail "no Description"
depends=$(field Depends)
echo "Depends: $depends"
# The writers' libraries are opened when they save, so dpkg-shlibdeps cannot see them.
for lib in libqt6core6 libqt6gui6 libqt6widgets6 libturbojpeg0 libspng0 libgif7 libtiff6; do
  grep -Eq "(^|, )$lib( |,|$)" <<<"$depends" || fail "Depends lacks $lib"
done

# Exactly these files (directories aside): the programs, their pages, the desktop entry, the icons.
expected="./usr/bin/tilvex
./usr/bin/tilvex-cli
./usr/share/applications/tilvex.desktop
./usr/share/icons/hicolor/16x16/apps/tilvex.png
./usr/share/icons/hicolor/256x256/apps/tilvex.png
./usr/share/icons/hicolor/32x32/apps/tilvex.png
./usr/share/icons/hicolor/48x48/apps/tilvex.png
./usr/share/man/man1/tilvex-cli.1.gz
./usr/share/man/man1/tilvex.1.gz"
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | LC_ALL=C sort)
if [ "$files" != "$expected" ]; then
  diff <(echo "$expected") <(echo "$files") >&2 || true
  fail "the package's files differ from the expected ones (< expected, > in the package)"
fi

root=$scratch/root
dpkg -x "$deb" "$root"
version=$(field Version)
for program in tilvex tilvex-cli; do
  if readelf -S "$root/usr/bin/$program" | grep -q '\.debug_info'; then
    fail "$program is not stripped"
  fi
  page=$root/usr/share/man/man1/$program.1.gz
  zcat "$page" | grep -q "^\.TH ${program^^} 1 .*\"Tilvex $version\"" ||
    fail "$program.1.gz does not carry version $version"
done
bash scripts/check_man.sh "$root/usr/bin/tilvex-cli" "$root"/usr/share/man/man1/*.1.gz

# The programs from the package. --version needs no display; the rest must not reach the
# caller's home or runtime folders.
work=$scratch/work
mkdir -p "$work" "$scratch/home" "$scratch/runtime"
chmod 700 "$scratch/runtime"
run() {
  (cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME="$scratch/home" \
    XDG_CONFIG_HOME="$scratch/home/.config" XDG_CACHE_HOME="$scratch/home/.cache" \
    XDG_RUNTIME_DIR="$scratch/runtime" "$@")
}
for program in tilvex tilvex-cli; do
  out=$(run "$root/usr/bin/$program" --version)
  [ "$out" = "$program $version" ] || fail "$program --version says '$out', the package is $version"
  echo "$program --version: $out"
done

cp "$src/samples/demo.obml" "$work/"
status=0
out=$(run "$root/usr/bin/tilvex-cli" assemble demo.obml --columns 4) || status=$?
[ "$status" -eq 0 ] || fail "tilvex-cli assemble ended with status $status"
echo "$out" | sed 's/^/tilvex-cli assemble: /'
[ "$(tail -n 1 <<<"$out")" = "640x360 demo.jpg" ] || fail "unexpected last line: $(tail -n 1 <<<"$out")"
[ -s "$work/demo.jpg" ] || fail "no demo.jpg"
[ "$(identify -format '%m %wx%h' "$work/demo.jpg")" = "JPEG 640x360" ] ||
  fail "demo.jpg is $(identify -format '%m %wx%h' "$work/demo.jpg")"
# The packaged (stripped) program must write what the build tree's program writes.
mkdir "$scratch/ref"
cp "$src/samples/demo.obml" "$scratch/ref/"
"$build/src/cli/tilvex-cli" assemble "$scratch/ref/demo.obml" --columns 4 >/dev/null
cmp -s "$work/demo.jpg" "$scratch/ref/demo.jpg" ||
  fail "the packaged tilvex-cli wrote a different demo.jpg from the build tree's"
# The formats whose libraries are loaded at their first save.
for format in png gif tif; do
  run "$root/usr/bin/tilvex-cli" assemble demo.obml --columns 4 -o "demo.$format" >/dev/null ||
    fail "the packaged tilvex-cli could not save demo.$format"
  "$build/src/cli/tilvex-cli" assemble "$scratch/ref/demo.obml" --columns 4 \
    -o "$scratch/ref/demo.$format" >/dev/null
  cmp -s "$work/demo.$format" "$scratch/ref/demo.$format" ||
    fail "the packaged tilvex-cli wrote a different demo.$format from the build tree's"
done
echo "tilvex-cli assemble: demo.png, demo.gif and demo.tif as the build tree's"

# The desktop program from the package opens the page and paints it, on Qt's offscreen platform.
rm -rf "$work/demo"
status=0
run env QT_QPA_PLATFORM=offscreen TILVEX_QUIT_AFTER_FIRST_PAINT=1 \
  timeout 60 "$root/usr/bin/tilvex" -Embedding demo.obml >"$scratch/tilvex.log" 2>&1 || status=$?
[ "$status" -eq 0 ] || { cat "$scratch/tilvex.log" >&2; fail "tilvex ended with status $status"; }
[ -f "$work/demo/demo_11.jpg" ] || fail "tilvex did not extract the page"
echo "tilvex: opened and painted demo.obml"

echo "package_check: all good"
