#include "imaging/jpeg_codec.h"

#include "imaging/turbojpeg_handle.h"

namespace tilvex {

namespace {

// One decompressor, kept from stream to stream. A failed call can leave it inside the stream it
// gave up on, refusing every later one, so any failure replaces it (creating one is as cheap as
// keeping it). The program decodes on one thread only.
class Decompressor {
 public:
  tjhandle Get() {
    if (!m_handle) m_handle.reset(tjInitDecompress());
    return m_handle.get();
  }
  void Discard() { m_handle.reset(); }

 private:
  TjHandle m_handle;
};

Decompressor g_decompressor;

bool Decode(tjhandle tj, std::span<const uint8_t> data, TileImage& out) {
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

}  // namespace

bool DecodeJpeg(std::span<const uint8_t> data, TileImage& out) {
  if (data.empty() || data.size() > static_cast<size_t>(~0ul >> 1)) return false;
  tjhandle tj = g_decompressor.Get();
  if (tj == nullptr) return false;
  if (Decode(tj, data, out)) return true;
  g_decompressor.Discard();
  return false;
}

}  // namespace tilvex
