#include "imaging/jpeg_codec.h"

#include <turbojpeg.h>

#include <memory>

namespace tilvex {

namespace {

struct TjDeleter {
  void operator()(void* handle) const { tjDestroy(handle); }
};
using TjHandle = std::unique_ptr<void, TjDeleter>;

// One decompressor for the process: creating one per tile costs more than some small tiles take
// to decode. The program decodes on one thread only.
tjhandle Decompressor() {
  static TjHandle handle(tjInitDecompress());
  return handle.get();
}

}  // namespace

bool DecodeJpeg(std::span<const uint8_t> data, TileImage& out) {
  tjhandle tj = Decompressor();
  if (tj == nullptr || data.empty() || data.size() > static_cast<size_t>(~0ul >> 1)) return false;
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

  TileImage picture;
  if (!picture.Create(width, height, 24)) return false;
  const int rc =
      tjDecompress2(tj, data.data(), static_cast<unsigned long>(data.size()), picture.Bits(), width,
                    picture.Stride(), height, TJPF_BGR, TJFLAG_BOTTOMUP | TJFLAG_LIMITSCANS);
  if (rc != 0 && tjGetErrorCode(tj) != TJERR_WARNING) return false;
  out = std::move(picture);
  return true;
}

}  // namespace tilvex
