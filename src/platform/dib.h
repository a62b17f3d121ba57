// The in-memory form of a device-independent bitmap: the header every TileImage carries and the
// view of its pixels that a DeviceContext draws.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace tilvex {

inline constexpr uint32_t BI_RGB = 0;
inline constexpr uint32_t BI_BITFIELDS = 3;

// Same fields and meaning as the Windows BITMAPINFOHEADER; height is always positive here
// (bottom-up rows).
struct BitmapInfoHeader {
  uint32_t biSize = 40;
  int32_t biWidth = 0;
  int32_t biHeight = 0;
  uint16_t biPlanes = 1;
  uint16_t biBitCount = 0;
  uint32_t biCompression = BI_RGB;
  uint32_t biSizeImage = 0;
  int32_t biXPelsPerMeter = 0;
  int32_t biYPelsPerMeter = 0;
  uint32_t biClrUsed = 0;
  uint32_t biClrImportant = 0;
  friend bool operator==(const BitmapInfoHeader&, const BitmapInfoHeader&) = default;
};

struct RgbQuad {
  uint8_t rgbBlue = 0;
  uint8_t rgbGreen = 0;
  uint8_t rgbRed = 0;
  uint8_t rgbReserved = 0;
  friend bool operator==(const RgbQuad&, const RgbQuad&) = default;
};

// Red, green and blue channel masks of a 16-bit picture.
using ChannelMasks = std::array<uint32_t, 3>;
inline constexpr ChannelMasks kMasks555{0x7C00, 0x03E0, 0x001F};
inline constexpr ChannelMasks kMasks565{0xF800, 0x07E0, 0x001F};

// The palette index of pixel x in a row of a 1- or 4-bit picture: the leftmost pixel sits in the
// highest bits of its byte.
inline uint8_t PackedIndex(const uint8_t* row, size_t x, int bits) {
  if (bits == 1) return static_cast<uint8_t>((row[x / 8] >> (7 - x % 8)) & 1);
  return static_cast<uint8_t>(x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 0x0F);
}

// Borrowed view of a bottom-up pixel block: the last row in memory is the top of the picture.
struct DibView {
  BitmapInfoHeader header;
  ChannelMasks masks{};
  std::span<const RgbQuad> palette;
  std::span<const uint8_t> bits;
  int32_t stride = 0;
};

}  // namespace tilvex
