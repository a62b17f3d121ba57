#include <cstdint>
#include <vector>

#include "output/picture_writers.h"

namespace tilvex {

namespace {

constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kInfoHeaderSize = 40;

}  // namespace

// The block already is a Windows bitmap's pixel array (bottom-up rows padded to 4 bytes), so
// every depth is written as it is, after the headers and the palette or masks.
std::optional<Failure> WriteBmp(const TileImage& image, AtomicFile& file) {
  const BitmapInfoHeader& info = image.Header();
  const uint16_t bits = image.ColorBits();
  const std::vector<RgbQuad> palette = bits <= 8 ? FullPalette(image) : std::vector<RgbQuad>{};
  const uint32_t extra = bits <= 8    ? static_cast<uint32_t>(palette.size() * 4)
                         : bits == 16 ? 12
                                      : 0;
  const uint32_t offset = kFileHeaderSize + kInfoHeaderSize + extra;
  const uint64_t fileSize = uint64_t{offset} + image.BlockSize();
  if (fileSize > UINT32_MAX) return Failure::Codec("too large for a BMP file");

  std::vector<uint8_t> head;
  head.reserve(offset);
  head.push_back('B');
  head.push_back('M');
  PutLe32(head, static_cast<uint32_t>(fileSize));
  PutLe32(head, 0);  // two reserved words
  PutLe32(head, offset);

  PutLe32(head, kInfoHeaderSize);
  PutLe32(head, static_cast<uint32_t>(image.Width()));
  PutLe32(head, static_cast<uint32_t>(image.Height()));  // positive: bottom-up rows
  PutLe16(head, 1);
  PutLe16(head, bits);
  PutLe32(head, bits == 16 ? BI_BITFIELDS : BI_RGB);
  PutLe32(head, static_cast<uint32_t>(image.BlockSize()));
  PutLe32(head, static_cast<uint32_t>(info.biXPelsPerMeter));
  PutLe32(head, static_cast<uint32_t>(info.biYPelsPerMeter));
  PutLe32(head, 0);  // colours used: all 2^bits
  PutLe32(head, 0);  // all of them important

  if (bits == 16) {
    // Also for 5-5-5 pictures, so a reader never has to guess the layout.
    for (uint32_t mask : image.Masks()) PutLe32(head, mask);
  }
  for (const RgbQuad& c : palette) {
    head.insert(head.end(), {c.rgbBlue, c.rgbGreen, c.rgbRed, 0});
  }
  file.Write(head);
  file.Write({image.Bits(), image.BlockSize()});
  return std::nullopt;
}

}  // namespace tilvex
