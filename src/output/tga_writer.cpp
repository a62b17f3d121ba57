#include <cstdint>
#include <vector>

#include "output/picture_writers.h"

namespace tilvex {

namespace {

constexpr uint8_t kColorMapped = 1;
constexpr uint8_t kTrueColor = 2;
// Descriptor bit 5: the first row in the file is the top one.
constexpr uint8_t kTopFirst = 0x20;

std::vector<uint8_t> Header(const TileImage& image, uint8_t type, uint16_t mapLength,
                            uint8_t pixelBits, uint8_t descriptor) {
  std::vector<uint8_t> head;
  head.push_back(0);  // no image id
  head.push_back(type == kColorMapped ? 1 : 0);
  head.push_back(type);
  PutLe16(head, 0);  // first map entry
  PutLe16(head, mapLength);
  head.push_back(mapLength != 0 ? 24 : 0);
  PutLe16(head, 0);  // x origin
  PutLe16(head, 0);  // y origin
  PutLe16(head, static_cast<uint32_t>(image.Width()));
  PutLe16(head, static_cast<uint32_t>(image.Height()));
  head.push_back(pixelBits);
  head.push_back(descriptor);
  return head;
}

void WriteColorMapped(const TileImage& image, AtomicFile& file) {
  const std::vector<RgbQuad> palette = FullPalette(image);
  std::vector<uint8_t> head =
      Header(image, kColorMapped, static_cast<uint16_t>(palette.size()), 8, kTopFirst);
  for (const RgbQuad& c : palette) head.insert(head.end(), {c.rgbBlue, c.rgbGreen, c.rgbRed});
  file.Write(head);
  std::vector<uint8_t> row(static_cast<size_t>(image.Width()));
  for (int32_t y = 0; y < image.Height(); ++y) {
    RowIndices(image, y, row);
    file.Write(row);
  }
}

void WriteTrueColor(const TileImage& image, AtomicFile& file) {
  const int bytes = image.ColorBits() / 8;
  // 32-bit pictures keep their fourth byte as 8 bits of alpha.
  const auto descriptor = static_cast<uint8_t>(kTopFirst | (bytes == 4 ? 8 : 0));
  file.Write(Header(image, kTrueColor, 0, static_cast<uint8_t>(image.ColorBits()), descriptor));
  const size_t rowBytes = static_cast<size_t>(image.Width()) * static_cast<size_t>(bytes);
  // Block rows are already blue, green, red (and alpha); they lose only their padding.
  for (int32_t y = 0; y < image.Height(); ++y) file.Write({image.RowAddress(y), rowBytes});
}

}  // namespace

std::optional<Failure> WriteTga(const TileImage& image, AtomicFile& file) {
  if (image.Width() > 0xFFFF || image.Height() > 0xFFFF) {
    return Failure::Codec("a TGA picture is at most 65535 pixels wide and high");
  }
  if (image.ColorBits() <= 8) {
    WriteColorMapped(image, file);
    return std::nullopt;
  }
  const TrueColorPicture picture(image);
  if (!picture) return Failure::Codec(kNoMemory);
  WriteTrueColor(*picture, file);
  return std::nullopt;
}

}  // namespace tilvex
