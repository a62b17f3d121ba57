// One raster picture in the device-independent bitmap layout: 1, 4, 8, 16, 24 or 32 bits per
// pixel, rows padded to 4 bytes and stored bottom-up, a palette for 8 bits or fewer and channel
// masks for 16 bits. Copies are deep; moves hand the pixels over.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "imaging/pixel_memory.h"
#include "platform/device_context.h"
#include "platform/dib.h"
#include "platform/rect.h"

namespace tilvex {

class ImagePropertySet;

// A picture's format: its header, the masks (16 bits) and the palette (8 bits or fewer).
struct FormatRecord {
  BitmapInfoHeader header;
  ChannelMasks masks{};
  std::vector<RgbQuad> palette;
};

// Bytes of one row: width x bits rounded up to whole 32-bit words. 0 when it does not fit.
int64_t RowStride(int64_t width, int bits);

class TileImage {
 public:
  TileImage() = default;
  TileImage(const TileImage& other);
  TileImage(TileImage&& other) noexcept;
  // Copies other unless it has no pixels (or is this image), which leaves this image as it was.
  TileImage& operator=(const TileImage& other);
  TileImage& operator=(TileImage&& other) noexcept;
  ~TileImage() = default;

  friend void swap(TileImage& a, TileImage& b) noexcept;

  // Allocates a black picture of the record's format. Refuses (false, image unchanged) a width or
  // height below 1, a compression other than BI_RGB/BI_BITFIELDS, an unknown depth, or a block
  // that cannot be allocated. Pictures of 8 bits or fewer get a grey palette.
  bool Create(const FormatRecord& record);
  bool Create(int32_t width, int32_t height, uint16_t bits);
  void Destroy();

  bool IsValid() const { return static_cast<bool>(m_bits); }
  int32_t Width() const { return m_header.biWidth; }
  int32_t Height() const { return m_header.biHeight; }
  uint16_t ColorBits() const { return m_header.biBitCount; }
  int32_t Stride() const { return m_stride; }
  const BitmapInfoHeader& Header() const { return m_header; }
  const ChannelMasks& Masks() const { return m_masks; }
  const std::vector<RgbQuad>& Palette() const { return m_palette; }
  // The whole pixel block, bottom row first.
  uint8_t* Bits() { return m_bits.get(); }
  const uint8_t* Bits() const { return m_bits.get(); }
  size_t BlockSize() const { return static_cast<size_t>(m_stride) * m_rows.size(); }

  bool IsInside(int32_t x, int32_t y) const;
  // Row y counted from the top of the picture.
  uint8_t* RowAddress(int32_t y) { return m_rows[static_cast<size_t>(y)]; }
  const uint8_t* RowAddress(int32_t y) const { return m_rows[static_cast<size_t>(y)]; }
  // First byte of pixel (x, y). No bounds check: callers test IsInside first.
  uint8_t* PixelAddress(int32_t x, int32_t y);
  const uint8_t* PixelAddress(int32_t x, int32_t y) const;
  // The raw pixel value; 0 outside the picture.
  uint32_t PixelValue(int32_t x, int32_t y) const;

  FormatRecord FormatInfo() const;
  // Takes other's palette when both are valid pictures of the same depth of 8 bits or fewer.
  void CopyPaletteFrom(const TileImage& other);
  // Recreates the picture at 24 or 32 bits with the same colours; at 32 bits alpha is 255.
  void ConvertToTrueColor(int bits);
  // Negative of a 24- or 32-bit picture; alpha stays. Other depths are left alone.
  void Invert();

  void Draw(DeviceContext& dc, const Rect& dst, const Rect& src) const;
  DibView Dib() const;

  // Decodes the file chosen by its extension (jpg, jpeg). On failure the image is unchanged.
  bool LoadFromFile(const std::string& path);
  // Decodes a JPEG stream held in memory. On failure the image is unchanged.
  bool LoadFromBytes(std::span<const uint8_t> bytes);
  // The same into this image's own pixels when they have the stream's size, for a picture needed
  // only for a moment: past where a stream cut short ends they are an earlier picture's, and on
  // failure they may be anything.
  bool LoadFromBytesReusing(std::span<const uint8_t> bytes);
  // Writes the file in the format its extension names; see SavePicture for the reasons it fails.
  bool SaveToFile(const std::string& path, const ImagePropertySet& properties) const;

 private:
  void BuildRowTable();
  // 24 to 32 bits, four pixels at a time; false, with nothing changed, when there is no memory.
  bool Widen24To32();
  // Row y in 24 (outBytes 3) or 32 bits (4), opaque, from any other depth.
  void RowToTrueColor(int32_t y, uint8_t* dst, int outBytes) const;

  BitmapInfoHeader m_header{0, 0, 0, 0, 0, BI_RGB, 0, 0, 0, 0, 0};
  ChannelMasks m_masks{};
  std::vector<RgbQuad> m_palette;
  PixelMemory m_bits;
  int32_t m_stride = 0;
  std::vector<uint8_t*> m_rows;
};

}  // namespace tilvex
