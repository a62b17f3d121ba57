/*
 * Keeps one picture as a bottom-up pixel block with a table of row pointers into it, and copies,
 * converts, inverts, draws and decodes it. Create validates a format, allocates the block and only
 * then changes members, so a refusal leaves the old picture alone. Copying goes through Create, as
 * does every depth conversion that does not take the 24 to 32 bit shortcut. Moves, conversion and
 * ordinary loading prepare a second picture and exchange it with this one. Header, stride, block
 * and row table describe each other, so code that replaces the block must also rebuild the table.
 */
#include "imaging/tile_image.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "imaging/image_file.h"
#include "imaging/jpeg_codec.h"
#include "platform/fs.h"

namespace tilvex {

namespace {

// Larger than any picture this program composes (100 tiles of 1024 x 1024 at 32 bits is 400 MiB),
// small enough that a hostile header cannot make us ask for absurd amounts.
constexpr int64_t kMaxBlockBytes = int64_t{4} << 30;
// A segment file this large is no picture we could decode anyway.
constexpr uint64_t kMaxEncodedBytes = uint64_t{512} << 20;

bool IsSupportedDepth(int bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// The entry count less one divides 255 exactly for 1, 4 and 8 bits, giving steps of 255, 17 and 1,
// so the last entry is pure white. Zero bits would divide by zero.
std::vector<RgbQuad> GreyPalette(int bits) {
  const int entries = 1 << bits;
  const int step = 255 / (entries - 1);
  std::vector<RgbQuad> palette(static_cast<size_t>(entries));
  for (int i = 0; i < entries; ++i) {
    const auto level = static_cast<uint8_t>(i * step);
    palette[static_cast<size_t>(i)] = RgbQuad{level, level, level, 0};
  }
  return palette;
}

// Pixels are stored blue, green, red, alpha whatever the machine's byte order; on a little-endian
// machine that is a plain 32-bit load or store.
uint32_t LoadLe32(const uint8_t* p) {
  if constexpr (std::endian::native == std::endian::little) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  }
  return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
void StoreLe32(uint8_t* p, uint32_t v) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, &v, 4);
    return;
  }
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
constexpr uint32_t kOpaque = 0xFF000000u;

// Widens one masked channel of a 16-bit pixel to 8 bits.
uint8_t ExpandChannel(uint32_t pixel, uint32_t mask) {
  // An absent channel would otherwise make max zero and the division below fail.
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const uint32_t max = mask >> shift;
  const uint32_t value = (pixel & mask) >> shift;
  // Adding half of max rounds to nearest. With mask 0x7C00 max is 31, so a channel value of 16
  // becomes (4080 + 15) / 31 = 132, and 31 becomes 255.
  return static_cast<uint8_t>((value * 255 + max / 2) / max);
}

}  // namespace

int64_t RowStride(int64_t width, int bits) {
  // The width limit keeps width * bits far from 64-bit overflow at the depths Create accepts.
  if (width <= 0 || bits <= 0 || width > (int64_t{1} << 40)) return 0;
  // Five pixels at 24 bits are 120 bits; (120 + 31) / 32 gives 4 words, so 15 bytes of pixels take
  // a 16-byte row.
  return ((width * bits + 31) / 32) * 4;
}

// Starts from the default members, so the copy of an empty picture, or one whose allocation fails,
// is itself empty; IsValid tells.
TileImage::TileImage(const TileImage& other) { *this = other; }

// Leaves other as an empty default picture.
TileImage::TileImage(TileImage&& other) noexcept { swap(*this, other); }

TileImage& TileImage::operator=(const TileImage& other) {
  if (this == &other || !other.IsValid()) return *this;
  if (!Create(other.FormatInfo())) return *this;
  // Create derives the stride from the same width and depth, so both blocks have the same layout
  // and size.
  std::memcpy(m_bits.get(), other.m_bits.get(), other.BlockSize());
  // Must follow Create, which has just installed a grey palette.
  m_palette = other.m_palette;
  return *this;
}

TileImage& TileImage::operator=(TileImage&& other) noexcept {
  if (this != &other) {
    // The old pixels end up in taken and are freed on return, while other is left empty rather
    // than holding them.
    TileImage taken;
    swap(taken, other);
    swap(*this, taken);
  }
  return *this;
}

// The row pointers lead into the pixel block, so table and block have to change hands together.
void swap(TileImage& a, TileImage& b) noexcept {
  using std::swap;
  swap(a.m_header, b.m_header);
  swap(a.m_masks, b.m_masks);
  swap(a.m_palette, b.m_palette);
  swap(a.m_bits, b.m_bits);
  swap(a.m_stride, b.m_stride);
  swap(a.m_rows, b.m_rows);
}

bool TileImage::Create(const FormatRecord& record) {
  const BitmapInfoHeader& h = record.header;
  if (h.biWidth <= 0 || h.biHeight <= 0) return false;
  if (h.biCompression != BI_RGB && h.biCompression != BI_BITFIELDS) return false;
  if (!IsSupportedDepth(h.biBitCount)) return false;
  const int64_t stride = RowStride(h.biWidth, h.biBitCount);
  // Dividing the limit by the height checks the block size without a multiplication that could
  // overflow.
  if (stride == 0 || stride > kMaxBlockBytes / h.biHeight) return false;

  // Zeroed pages that nothing has touched yet, so a block the decoder fills at once is written
  // only once.
  PixelMemory bits =
      PixelMemory::Allocate(static_cast<size_t>(h.biHeight) * static_cast<size_t>(stride));
  if (!bits) return false;

  // Only size, depth and resolution are taken over. The other fields stay zero, which also means
  // BI_RGB, so a BI_BITFIELDS record of 24 or 32 bits loses that mark.
  BitmapInfoHeader header{};
  header.biWidth = h.biWidth;
  header.biHeight = h.biHeight;
  header.biBitCount = h.biBitCount;
  header.biXPelsPerMeter = h.biXPelsPerMeter;
  header.biYPelsPerMeter = h.biYPelsPerMeter;
  ChannelMasks masks{};
  if (h.biBitCount == 16) {
    if (h.biCompression == BI_BITFIELDS) {
      header.biCompression = BI_BITFIELDS;
      masks = record.masks;
    } else {
      // A 16-bit BI_RGB picture is 5-5-5 by definition; storing the masks lets later code read
      // both kinds of 16-bit picture alike.
      masks = kMasks555;
    }
  }

  m_header = header;
  m_masks = masks;
  // The record's own palette is not used; a caller who wants it must copy it in afterwards, as the
  // copy assignment does.
  m_palette = h.biBitCount <= 8 ? GreyPalette(h.biBitCount) : std::vector<RgbQuad>{};
  m_bits = std::move(bits);
  m_stride = static_cast<int32_t>(stride);
  // Reads the height, block and stride, so it comes after all three are set.
  BuildRowTable();
  return true;
}

bool TileImage::Create(int32_t width, int32_t height, uint16_t bits) {
  FormatRecord record;
  record.header.biWidth = width;
  record.header.biHeight = height;
  record.header.biBitCount = bits;
  return Create(record);
}

// The default picture takes over the pixels and frees them as it goes out of scope; this image can
// be created again afterwards.
void TileImage::Destroy() {
  TileImage empty;
  swap(*this, empty);
}

void TileImage::BuildRowTable() {
  const auto height = static_cast<size_t>(m_header.biHeight);
  m_rows.resize(height);
  uint8_t* const block = m_bits.get();
  for (size_t y = 0; y < height; ++y) {
    // Row 0 is the top of the picture but lies last in the block: with 3 rows of 16 bytes, row 0
    // starts at byte 32 and row 2 at byte 0.
    m_rows[y] = block + (height - 1 - y) * static_cast<size_t>(m_stride);
  }
}

bool TileImage::IsInside(int32_t x, int32_t y) const {
  return x >= 0 && x < m_header.biWidth && y >= 0 && y < m_header.biHeight;
}

uint8_t* TileImage::PixelAddress(int32_t x, int32_t y) {
  return const_cast<uint8_t*>(std::as_const(*this).PixelAddress(x, y));
}

const uint8_t* TileImage::PixelAddress(int32_t x, int32_t y) const {
  const uint8_t* row = m_rows[static_cast<size_t>(y)];
  switch (m_header.biBitCount) {
    case 32:
      return row + 4 * static_cast<size_t>(x);
    case 8:
      return row + x;
    default:
      // Below 8 bits this is the byte that holds the pixel, shared with its neighbours: at 4 bits,
      // x = 5 gives byte 2.
      return row + static_cast<size_t>(x) * m_header.biBitCount / 8;
  }
}

uint32_t TileImage::PixelValue(int32_t x, int32_t y) const {
  // Has to come before PixelAddress, which indexes the row table unchecked.
  if (!IsValid() || !IsInside(x, y)) return 0;
  const uint8_t* p = PixelAddress(x, y);
  switch (m_header.biBitCount) {
    case 1:
    case 4:
      // Takes the start of the row and the full x, not p, which has already been advanced to the
      // pixel's byte.
      return PackedIndex(RowAddress(y), static_cast<size_t>(x), m_header.biBitCount);
    case 8:
      return p[0];
    case 16:
      return p[0] | (uint32_t{p[1]} << 8);
    case 24:
      return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16);
    case 32:
      return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
    default:
      return 0;
  }
}

FormatRecord TileImage::FormatInfo() const {
  FormatRecord record;
  record.header = m_header;
  if (m_header.biBitCount > 8) {
    record.masks = m_masks;
  } else {
    record.palette = m_palette;
  }
  return record;
}

void TileImage::CopyPaletteFrom(const TileImage& other) {
  // Without the equal-depth test a 16-entry palette could reach an 8-bit picture, and
  // RowToTrueColor would index past its end.
  if (!IsValid() || !other.IsValid() || ColorBits() != other.ColorBits() || ColorBits() > 8) {
    return;
  }
  m_palette = other.m_palette;
}

bool TileImage::Widen24To32() {
  const size_t height = m_rows.size();
  const auto width = static_cast<size_t>(m_header.biWidth);
  const size_t oldStride = static_cast<size_t>(m_stride);
  // Four bytes per pixel need no padding, so this equals RowStride at 32 bits.
  const size_t newStride = width * 4;
  PixelMemory wide = PixelMemory::Allocate(newStride * height);
  if (!wide) return false;
  // Walks the rows as stored, bottom first, since source and result share that order.
  for (size_t r = 0; r < height; ++r) {
    const uint8_t* src = m_bits.get() + r * oldStride;
    uint8_t* dst = wide.get() + r * newStride;
    // Four pixels are three words in and four words out.
    size_t x = 0;
    for (; x + 4 <= width; x += 4) {
      const uint8_t* s = src + 3 * x;
      const uint32_t w0 = LoadLe32(s), w1 = LoadLe32(s + 4), w2 = LoadLe32(s + 8);
      uint8_t* d = dst + 4 * x;
      // The words hold B0 G0 R0 B1, G1 R1 B2 G2 and R2 B3 G3 R3, lowest byte first. Each output
      // pixel gathers its three bytes at the bottom of a word; a stray byte of the next pixel,
      // such as B1 here, lands in the alpha position, where kOpaque overwrites it with 255.
      StoreLe32(d, w0 | kOpaque);
      StoreLe32(d + 4, (w0 >> 24) | (w1 << 8) | kOpaque);
      StoreLe32(d + 8, (w1 >> 16) | (w2 << 16) | kOpaque);
      StoreLe32(d + 12, (w2 >> 8) | kOpaque);
    }
    // The last 0 to 3 pixels go one by one, reading just their own three bytes: a width of 6
    // leaves two. A 12-byte step here could run past the row.
    for (; x < width; ++x) {
      const uint8_t* s = src + 3 * x;
      StoreLe32(dst + 4 * x, s[0] | (uint32_t{s[1]} << 8) | (uint32_t{s[2]} << 16) | kOpaque);
    }
  }
  m_bits = std::move(wide);
  // Palette and masks can stay, as neither 24 nor 32 bits uses them.
  m_header.biBitCount = 32;
  m_stride = static_cast<int32_t>(newStride);
  BuildRowTable();
  return true;
}

void TileImage::RowToTrueColor(int32_t y, uint8_t* dst, int outBytes) const {
  const uint8_t* src = RowAddress(y);
  const int32_t width = Width();
  // One loop per source depth: this runs over every pixel of every tile of a picture.
  switch (ColorBits()) {
    // This case and the next ignore outBytes: ConvertToTrueColor returns early when the depth
    // already matches, so 24 bits can only become 32 and the reverse.
    case 24:  // to 32
      for (int32_t x = 0; x < width; ++x, src += 3, dst += 4) {
        dst[0] = src[0];
        dst[1] = src[1];
        dst[2] = src[2];
        dst[3] = 255;
      }
      break;
    case 32:  // to 24
      for (int32_t x = 0; x < width; ++x, src += 4, dst += 3) {
        dst[0] = src[0];
        dst[1] = src[1];
        dst[2] = src[2];
      }
      break;
    case 16:
      for (int32_t x = 0; x < width; ++x, dst += outBytes) {
        const uint32_t v = src[2 * x] | (uint32_t{src[2 * x + 1]} << 8);
        // The masks run red, green, blue while pixels are stored blue first, hence the reversed
        // indices.
        dst[0] = ExpandChannel(v, m_masks[2]);
        dst[1] = ExpandChannel(v, m_masks[1]);
        dst[2] = ExpandChannel(v, m_masks[0]);
        if (outBytes == 4) dst[3] = 255;
      }
      break;
    default:  // through the palette
      for (int32_t x = 0; x < width; ++x, dst += outBytes) {
        const RgbQuad& c = m_palette[PixelValue(x, y)];
        dst[0] = c.rgbBlue;
        dst[1] = c.rgbGreen;
        dst[2] = c.rgbRed;
        if (outBytes == 4) dst[3] = 255;
      }
      break;
  }
}

void TileImage::ConvertToTrueColor(int bits) {
  if (!IsValid() || (bits != 24 && bits != 32) || bits == ColorBits()) return;
  // When the shortcut finds no memory, control falls through to the general path, which makes its
  // own attempt.
  if (ColorBits() == 24 && bits == 32 && Widen24To32()) return;
  TileImage out;
  FormatRecord record;
  record.header = m_header;
  record.header.biBitCount = static_cast<uint16_t>(bits);
  record.header.biCompression = BI_RGB;
  // Nothing is returned on failure and the old depth stays, so a caller that depends on the new
  // one has to check ColorBits.
  if (!out.Create(record)) return;

  for (int32_t y = 0; y < Height(); ++y) RowToTrueColor(y, out.RowAddress(y), bits / 8);
  swap(*this, out);
}

void TileImage::Invert() {
  if (!IsValid()) return;
  const int32_t width = Width();
  if (ColorBits() == 24) {
    // At 24 bits every byte of a pixel is a colour, so the row is inverted as plain bytes, leaving
    // out the padding.
    const size_t rowBytes = static_cast<size_t>(width) * 3;
    for (int32_t y = 0; y < Height(); ++y) {
      uint8_t* row = RowAddress(y);
      for (size_t i = 0; i < rowBytes; ++i) row[i] = static_cast<uint8_t>(255 - row[i]);
    }
  } else if (ColorBits() == 32) {
    for (int32_t y = 0; y < Height(); ++y) {
      uint8_t* p = RowAddress(y);
      for (int32_t x = 0; x < width; ++x, p += 4) {
        p[0] = static_cast<uint8_t>(255 - p[0]);
        p[1] = static_cast<uint8_t>(255 - p[1]);
        p[2] = static_cast<uint8_t>(255 - p[2]);
      }
    }
  }
}

// The bits are a view into this image's block, not a copy, so they hold only until the block is
// replaced or freed.
DibView TileImage::Dib() const {
  DibView view;
  view.header = m_header;
  view.masks = m_masks;
  view.palette = m_palette;
  view.bits = std::span<const uint8_t>(m_bits.get(), IsValid() ? BlockSize() : 0);
  view.stride = m_stride;
  return view;
}

void TileImage::Draw(DeviceContext& dc, const Rect& dst, const Rect& src) const {
  if (!IsValid()) return;
  dc.StretchDIBits(dst, src, Dib());
}

bool TileImage::LoadFromFile(const std::string& path) {
  const std::string ext = LowerExtension(path);
  if (ext != "jpg" && ext != "jpeg") return false;
  const auto bytes = ReadWholeFile(path, kMaxEncodedBytes);
  return bytes && LoadFromBytes(*bytes);
}

bool TileImage::LoadFromBytes(std::span<const uint8_t> bytes) {
  if (bytes.size() > kMaxEncodedBytes) return false;
  // Decoding into a separate picture keeps a stream that fails halfway from damaging this one.
  TileImage decoded;
  if (!DecodeJpeg(bytes, decoded)) return false;
  *this = std::move(decoded);
  return true;
}

bool TileImage::LoadFromBytesReusing(std::span<const uint8_t> bytes) {
  // The size test runs first, so an oversized stream is refused before these pixels are touched.
  return bytes.size() <= kMaxEncodedBytes && DecodeJpegReusing(bytes, *this);
}

}  // namespace tilvex
