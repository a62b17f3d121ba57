/*
 * Gives the format writers a picture's data in the shapes they share: true-colour pixels,
 * red-green-blue rows, one palette index per byte, a full palette and little-endian header fields.
 */
#include "output/picture_writers.h"

#include <algorithm>

namespace tilvex {

TrueColorPicture::TrueColorPicture(const TileImage& image) {
  if (image.ColorBits() == 24 || image.ColorBits() == 32) {
    // No copy is made here, so the caller's picture must outlive this object.
    m_picture = &image;
    return;
  }
  m_copy = image;
  m_copy.ConvertToTrueColor(24);
  // Both the copy and the conversion leave the picture as it was when memory runs out.
  if (m_copy.IsValid() && m_copy.ColorBits() == 24) m_picture = &m_copy;
}

void RowToRgb(const TileImage& image, int32_t y, std::span<uint8_t> rgb) {
  const size_t step = image.ColorBits() / 8;
  const uint8_t* p = image.RowAddress(y);
  // The span's length decides how many pixels are read, not the image's width. The step is 3 or 4
  // bytes, so a fourth byte is passed over.
  for (size_t out = 0; out + 2 < rgb.size(); out += 3, p += step) {
    rgb[out] = p[2];
    rgb[out + 1] = p[1];
    rgb[out + 2] = p[0];
  }
}

void RowIndices(const TileImage& image, int32_t y, std::span<uint8_t> indices) {
  const uint8_t* row = image.RowAddress(y);
  const size_t width = std::min(indices.size(), static_cast<size_t>(image.Width()));
  switch (image.ColorBits()) {
    case 1:
    case 4:
      for (size_t x = 0; x < width; ++x) indices[x] = PackedIndex(row, x, image.ColorBits());
      break;
    default:
      std::copy_n(row, width, indices.begin());
      break;
  }
}

std::vector<RgbQuad> FullPalette(const TileImage& image) {
  std::vector<RgbQuad> palette = image.Palette();
  palette.resize(size_t{1} << image.ColorBits());
  return palette;
}

void PutLe16(std::vector<uint8_t>& out, uint32_t value) {
  // Low byte first: 0x1234 goes out as 34 12.
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

void PutLe32(std::vector<uint8_t>& out, uint32_t value) {
  PutLe16(out, value & 0xFFFF);
  PutLe16(out, value >> 16);
}

}  // namespace tilvex
