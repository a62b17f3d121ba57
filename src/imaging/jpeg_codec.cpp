#include "imaging/jpeg_codec.h"

#include "imaging/turbojpeg_handle.h"

namespace tilvex {

namespace {

// Into `out` as it stands when `reuse` and it already has the size, else into a new picture.
bool Decode(tjhandle tj, std::span<const uint8_t> data, TileImage& out, bool reuse) {
  int width = 0;
  int height = 0;
  int subsampling = 0;
  int colorspace = 0;
  if (tjDecompressHeader3(tj, data.data(), static_cast<unsigned long>(data.size()), &width, &height,
                          &subsampling, &colorspace) != 0) {
    return false;
  }
  if (width <= 0 || height <= 0 || int64_t{width} * height > kMaxJpegPixels) return false;
  // TurboJPEG cannot turn CMYK into BGR.
  if (colorspace == TJCS_CMYK || colorspace == TJCS_YCCK) return false;

  const bool fits = reuse && out.IsValid() && out.Width() == width && out.Height() == height &&
                    out.ColorBits() == 24;
  TileImage created;
  if (!fits && !created.Create(width, height, 24)) return false;
  TileImage& picture = fits ? out : created;
  const int rc =
      tjDecompress2(tj, data.data(), static_cast<unsigned long>(data.size()), picture.Bits(), width,
                    picture.Stride(), height, TJPF_BGR, TJFLAG_BOTTOMUP | TJFLAG_LIMITSCANS);
  if (!fits) out = std::move(created);
  return rc == 0 || tjGetErrorCode(tj) == TJERR_WARNING;
}

}  // namespace

bool DecodeJpeg(std::span<const uint8_t> data, TileImage& out) {
  if (data.empty() || data.size() > static_cast<size_t>(~0ul >> 1)) return false;
  // A decompressor of its own for each stream (making one takes about 0.1 us here): a kept one
  // keeps the quantization and Huffman tables of earlier streams too, so a
  // stream lacking one of its own decoded with another picture's, and a stream it gave up on could
  // leave it refusing every later one.
  const TjHandle tj(tjInitDecompress());
  if (!tj) return false;
  TileImage decoded;
  if (!Decode(tj.get(), data, decoded, false)) return false;
  out = std::move(decoded);
  return true;
}

bool DecodeJpegReusing(std::span<const uint8_t> data, TileImage& scratch) {
  if (data.empty() || data.size() > static_cast<size_t>(~0ul >> 1)) return false;
  const TjHandle tj(tjInitDecompress());
  return tj && Decode(tj.get(), data, scratch, true);
}

}  // namespace tilvex
