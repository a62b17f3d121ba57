#!/usr/bin/env bash
# Makes the JPEG kinds a page can hold, with libjpeg-turbo's own tools (Debian's
# libjpeg-turbo-progs: cjpeg, jpegtran, djpeg) and ImageMagick for CMYK. Run once; the files are
# committed, so the tests need none of these tools. The hand-made headers are built by python3.
#   tests/jpeg_corpus/make_corpus.sh
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rm -f ./*.jpg ./*.pnm

# The source pictures: smooth colour with some detail, 48 x 32 and an odd 45 x 31.
python3 - "$work" <<'PY'
import math, sys
def ppm(path, w, h):
    px = bytearray()
    for y in range(h):
        for x in range(w):
            px += bytes((int(127.5 + 127 * math.sin(x / 7 + y / 11)),
                         int(127.5 + 127 * math.sin(y / 5 - x / 13 + 1)),
                         (x * 5 + y * 3) % 256))
    open(path, 'wb').write(b'P6\n%d %d\n255\n' % (w, h) + px)
ppm(sys.argv[1] + '/src.ppm', 48, 32)
ppm(sys.argv[1] + '/odd.ppm', 45, 31)
ppm(sys.argv[1] + '/thumb.ppm', 8, 8)
PY
src=$work/src.ppm

cjpeg -quality 85 -sample 1x1 "$src" >baseline_444.jpg
cjpeg -quality 85 -sample 2x1 "$src" >baseline_422.jpg
cjpeg -quality 85 -sample 2x2 "$src" >baseline_420.jpg
cjpeg -quality 85 -sample 1x2 "$src" >baseline_440.jpg
cjpeg -quality 85 -sample 2x2 "$work/odd.ppm" >odd_size_420.jpg
cjpeg -quality 85 -grayscale "$src" >grey.jpg
cjpeg -quality 85 -sample 2x2 -optimize "$src" >optimized_huffman.jpg
cjpeg -quality 85 -sample 2x2 -progressive "$src" >progressive_420.jpg
cjpeg -quality 85 -sample 1x1 -progressive "$src" >progressive_444.jpg
cjpeg -quality 85 -grayscale -progressive "$src" >progressive_grey.jpg
cjpeg -quality 85 -sample 2x2 -restart 1 "$src" >restart_every_row.jpg
cjpeg -quality 85 -sample 1x1 -restart 1B "$src" >restart_every_block.jpg
cjpeg -quality 85 -sample 2x2 -arithmetic "$src" >arithmetic.jpg
cjpeg -quality 85 -sample 2x2 -arithmetic -progressive "$src" >arithmetic_progressive.jpg
jpegtran -progressive baseline_422.jpg >progressive_422_by_jpegtran.jpg
cjpeg -quality 85 -sample 2x2 "$work/thumb.ppm" >"$work/thumb.jpg"
convert "$src" -quality 85 -colorspace CMYK "$work/cmyk_adobe.jpg"

python3 - "$work" <<'PY'
import struct, sys
work = sys.argv[1]
def segments(b):
    """(offset, marker) of each marker segment before the first scan, and the scan."""
    out, pos = [], 2
    while pos + 4 <= len(b) and b[pos] == 0xFF:
        out.append((pos, b[pos + 1]))
        if b[pos + 1] == 0xDA: break
        pos += 2 + struct.unpack('>H', b[pos + 2:pos + 4])[0]
    return out
def app0_end(b):
    assert b[:4] == b'\xff\xd8\xff\xe0'
    return 4 + struct.unpack('>H', b[4:6])[0]
jfif = b'\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00'
base = open('baseline_420.jpg', 'rb').read()

# 12-bit precision: SOF1 with P = 12 (libjpeg-turbo 2.1 is built for 8 bits only).
b = bytearray(base)
for pos, m in segments(b):
    if m == 0xC0:
        b[pos + 1] = 0xC1
        b[pos + 4] = 12
open('twelve_bit.jpg', 'wb').write(b)

# CMYK as ImageMagick writes it (Adobe marker, no JFIF), given the JFIF marker a page needs.
cmyk = open(work + '/cmyk_adobe.jpg', 'rb').read()
open('cmyk.jpg', 'wb').write(cmyk[:2] + jfif + cmyk[2:])

# JFIF with a 2 x 2 RGB thumbnail inside its APP0.
thumb = bytes([255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255])
app0 = b'JFIF\x00\x01\x02\x00\x00\x48\x00\x48\x02\x02' + thumb
open('jfif_rgb_thumbnail.jpg', 'wb').write(
    base[:2] + b'\xff\xe0' + struct.pack('>H', 2 + len(app0)) + app0 + base[app0_end(base):])

# A JFXX extension holding a JPEG thumbnail (which carries no JFIF marker of its own).
t = open(work + '/thumb.jpg', 'rb').read()
t = t[:2] + t[app0_end(t):]
jfxx = b'JFXX\x00\x10' + t
open('jfxx_jpeg_thumbnail.jpg', 'wb').write(
    base[:app0_end(base)] + b'\xff\xe0' + struct.pack('>H', 2 + len(jfxx)) + jfxx +
    base[app0_end(base):])

# EXIF after JFIF: a little-endian TIFF header with one IFD holding the orientation.
def exif(extra_ifd1=b''):
    tiff = b'II*\x00\x08\x00\x00\x00' + b'\x01\x00' + struct.pack('<HHII', 0x0112, 3, 1, 1)
    return b'Exif\x00\x00' + tiff + extra_ifd1
def with_app1(payload):
    return (base[:app0_end(base)] + b'\xff\xe1' + struct.pack('>H', 2 + len(payload)) + payload +
            base[app0_end(base):])
open('exif_in_jfif.jpg', 'wb').write(with_app1(exif() + b'\x00\x00\x00\x00'))

# EXIF whose thumbnail is a JFIF stream: its FF D8 FF E0 starts a new segment in a page.
jt = open(work + '/thumb.jpg', 'rb').read()
tiff = (b'II*\x00\x08\x00\x00\x00' + b'\x01\x00' + struct.pack('<HHII', 0x0112, 3, 1, 1) +
        struct.pack('<I', 26))
ifd1 = b'\x02\x00' + struct.pack('<HHII', 0x0201, 4, 1, 56) + \
       struct.pack('<HHII', 0x0202, 4, 1, len(jt)) + b'\x00\x00\x00\x00'
open('exif_jfif_thumbnail.jpg', 'wb').write(with_app1(b'Exif\x00\x00' + tiff + ifd1 + jt))
PY

# YCCK: TurboJPEG writes CMYK pixels as YCCK.
cat >"$work/ycck.c" <<'C'
#include <stdio.h>
#include <turbojpeg.h>
int main(void) {
  unsigned char cmyk[32 * 16 * 4];
  for (int i = 0; i < 32 * 16; ++i) {
    cmyk[4 * i] = (unsigned char)(i * 3), cmyk[4 * i + 1] = (unsigned char)(i / 2);
    cmyk[4 * i + 2] = 0x40, cmyk[4 * i + 3] = (unsigned char)(255 - i % 256);
  }
  tjhandle tj = tjInitCompress();
  unsigned char* out = NULL;
  unsigned long size = 0;
  if (tjCompress2(tj, cmyk, 32, 0, 16, TJPF_CMYK, &out, &size, TJSAMP_444, 85, 0) != 0) return 1;
  fwrite(out, 1, size, stdout);
  return 0;
}
C
cc "$work/ycck.c" -o "$work/ycck" -lturbojpeg
"$work/ycck" >"$work/ycck_adobe.jpg"
python3 -c "
import sys; b = open(sys.argv[1], 'rb').read()
jfif = b'\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00'
open('ycck.jpg', 'wb').write(b[:2] + jfif + b[2:] if b[2:4] != b'\xff\xe0' else b)" "$work/ycck_adobe.jpg"

# libjpeg's own decode of every file the program takes, as the pixels it must give. djpeg also
# turns CMYK into RGB; TurboJPEG, through which the program decodes, does not, so those have none.
for f in *.jpg; do
  case $f in cmyk.jpg|ycck.jpg) continue ;; esac
  djpeg -pnm "$f" >"${f%.jpg}.pnm" 2>/dev/null || rm -f "${f%.jpg}.pnm"
done
ls -l ./*.jpg ./*.pnm
