/*
 * Turns a page plan into bytes field by field, and makes small image streams to put in it. Write
 * does one pass over the header, the optional metadata and the items, branching on the version
 * where the fields differ. Drawn images refer to blobs by address, and the image chunk may come
 * after them, so WriteObmlPage runs Write twice: the first pass records where things land in a
 * Layout, the second takes the addresses from it. The PNG, WebP and JPEG helpers work apart from
 * the page, on byte vectors alone.
 */
#include "obml_writer.h"

#include <array>
#include <stdexcept>

namespace tilvex::test {

namespace {

class Out {
 public:
  void Byte(uint32_t v) { bytes.push_back(static_cast<uint8_t>(v)); }
  void Short(int32_t v) { Number(static_cast<uint32_t>(v), 2); }
  void Medium(int32_t v) { Number(static_cast<uint32_t>(v), 3); }
  // Writes the low n bytes, highest first; higher bits are dropped. Negative values come out in
  // two's complement: Short(-4) gives FF FC.
  void Number(uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) Byte(v >> (8 * i));
  }
  void Raw(const std::vector<uint8_t>& b) { bytes.insert(bytes.end(), b.begin(), b.end()); }
  void Blob(const std::vector<uint8_t>& b) {
    if (b.size() > 0xFFFF) throw std::length_error("blob over 64 KiB");
    Number(static_cast<uint32_t>(b.size()), 2);
    Raw(b);
  }
  void String(const std::string& s) { Blob({s.begin(), s.end()}); }
  void Zeros(int n) { bytes.insert(bytes.end(), static_cast<size_t>(n), 0); }
  std::vector<uint8_t> bytes;
};

struct Layout {
  // Where the image chunk's data starts, and each blob within it.
  size_t imagesData = 0;
  std::vector<size_t> blobStarts;
  size_t versionEnd = 0;
};

// An empty known layout makes every address 0. found must arrive empty, since blob starts are
// appended to it.
std::vector<uint8_t> Write(const ObmlPage& page, const Layout& known, Layout& found) {
  const int v = page.version;
  const bool relative = v >= 15;
  Out out;
  if (v >= 15) out.Raw({0x02, 0xD3, 0x55, 0x10});
  const size_t sizeAt = out.bytes.size();
  out.Medium(0);
  out.Byte(static_cast<uint32_t>(v));
  found.versionEnd = out.bytes.size();
  out.Short(page.width);
  out.Medium(page.height);
  if (v == 16) out.Raw({'S', 0, 0});
  out.Short(-1);
  out.String(page.title);
  out.Blob(v == 15 ? std::vector<uint8_t>{'C', 0x10, 0x10} : std::vector<uint8_t>{});
  out.String(page.baseUrl);
  out.String(page.pageUrl);
  out.Zeros(v >= 15 ? 6 : v >= 7 ? 5 : 1);

  if (page.metadata) {
    if (v >= 15) {
      out.Byte('C');
      out.Zeros(23);
    }
    out.Raw({'M', 'S', 0});
    out.String("TLS 1.2");
    out.Byte('S');
    out.Medium(static_cast<int32_t>(page.linkRegions.size()));
    out.Raw(page.linkRegions);
  }

  // The position of the last placed item, starting at the page's origin. Relative versions store
  // the difference: after text at (4, 2), a box at (0, 20) is written as (-4, 18). Links and the
  // image chunk have no position and leave it as it is.
  int32_t px = 0, py = 0;
  auto position = [&](const ObmlItem& item) {
    out.Short(relative ? item.x - px : item.x);
    out.Medium(relative ? item.y - py : item.y);
    px = item.x;
    py = item.y;
  };
  auto size = [&](const ObmlItem& item) {
    out.Short(item.width);
    out.Medium(item.height);
  };
  // An address points at the blob's length field, not at its first byte. Outside version 6 the
  // first blob therefore has address 0.
  auto address = [&](const ObmlItem& item) {
    const size_t blob =
        known.blobStarts.empty() ? 0 : known.blobStarts[static_cast<size_t>(item.image)];
    const size_t base = v == 6 ? known.versionEnd : known.imagesData;
    out.Medium(static_cast<int32_t>(blob - base));
  };
  auto images = [&] {
    out.Byte('S');
    size_t total = 0;
    for (const auto& image : page.images) total += 2 + image.size();
    out.Medium(static_cast<int32_t>(total));
    found.imagesData = out.bytes.size();
    for (const auto& image : page.images) {
      found.blobStarts.push_back(out.bytes.size());
      out.Blob(image);
    }
  };

  bool imagesWritten = false;
  for (const ObmlItem& item : page.items) {
    switch (item.type) {
      case 'S':
        images();
        imagesWritten = true;
        break;
      case 'B':
        out.Byte('B');
        position(item);
        size(item);
        out.Number(item.color, 4);
        break;
      case 'T':
        out.Byte('T');
        position(item);
        size(item);
        out.Number(item.color, 4);
        if (v == 16) {
          out.Raw({0, 3, 1, 7});  // a byte, the font, one run
          out.String("r");
        } else {
          out.Byte(3);
        }
        out.String(item.text);
        break;
      case 'F':
        out.Byte('F');
        position(item);
        size(item);
        out.Number(item.color, 4);
        out.Raw({1, 0});
        out.String(item.id);
        out.String(item.text);
        out.Zeros(v >= 15 ? 5 : 3);
        break;
      case 'L':
        out.Byte('L');
        out.Zeros(9);
        break;
      case 'I':
        out.Byte('I');
        position(item);
        size(item);
        out.Number(item.color, 4);
        if (v == 16) {
          address(item);
          out.Zeros(11);
        } else if (v == 15) {
          // No address here, only as many zeros as version 16's address and filler take together.
          out.Zeros(14);
        } else {
          out.Zeros(3);
          address(item);
        }
        break;
      default:
        throw std::invalid_argument("no such item");
    }
  }
  if (!imagesWritten) images();

  // Counts what follows the size field, so neither the field nor the four-byte prefix is in it.
  const size_t after = out.bytes.size() - (sizeAt + 3);
  for (int i = 0; i < 3; ++i)
    out.bytes[sizeAt + static_cast<size_t>(i)] = static_cast<uint8_t>(after >> (8 * (2 - i)));
  return out.bytes;
}

// The CRC of PNG chunks, bit by bit: when the low bit is set, 0u - 1 is a mask of all ones and
// lets the polynomial through.
uint32_t Crc32(const uint8_t* data, size_t n) {
  uint32_t crc = 0xFFFFFFFF;
  for (size_t i = 0; i < n; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

void PngChunk(Out& out, const char* type, const std::vector<uint8_t>& data) {
  out.Number(static_cast<uint32_t>(data.size()), 4);
  // The CRC covers the type and the data but not the length, so it starts here.
  const size_t start = out.bytes.size();
  for (int i = 0; i < 4; ++i) out.Byte(static_cast<uint8_t>(type[i]));
  out.Raw(data);
  out.Number(Crc32(out.bytes.data() + start, out.bytes.size() - start), 4);
}

}  // namespace

std::vector<uint8_t> WriteObmlPage(const ObmlPage& page) {
  // The addresses depend on where the image chunk lands, which they do not move.
  Layout first;
  Write(page, {}, first);
  Layout second;
  return Write(page, first, second);
}

// A pass without known addresses is enough, as they do not change where blobs land. k must be
// below the number of images.
uint64_t ObmlImageOffset(const ObmlPage& page, size_t k) {
  Layout found;
  Write(page, {}, found);
  return found.blobStarts[k] + 2;
}

std::vector<uint8_t> PngHeaderOnly(uint32_t width, uint32_t height) {
  Out out;
  out.Raw({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A});
  Out ihdr;
  ihdr.Number(width, 4);
  ihdr.Number(height, 4);
  ihdr.Raw({8, 2, 0, 0, 0});
  PngChunk(out, "IHDR", ihdr.bytes);
  PngChunk(out, "IEND", {});
  return out.bytes;
}

std::vector<uint8_t> WebpLosslessHeaderOnly(uint32_t width, uint32_t height) {
  // Width and height less one, 14 bits each, so both must be 1 to 16384. For 10 x 10 this is
  // 0x24009, stored low byte first as 09 40 02 00.
  const uint32_t bits = (width - 1) | ((height - 1) << 14);
  std::vector<uint8_t> vp8l{0x2F,
                            static_cast<uint8_t>(bits),
                            static_cast<uint8_t>(bits >> 8),
                            static_cast<uint8_t>(bits >> 16),
                            static_cast<uint8_t>(bits >> 24),
                            0,
                            0,
                            0,
                            0,
                            0};
  std::vector<uint8_t> out{'R', 'I', 'F', 'F'};
  // Counts the WEBP tag, the chunk's tag and size, and its 10 bytes: 22.
  const uint32_t riff = 4 + 8 + static_cast<uint32_t>(vp8l.size());
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(riff >> (8 * i)));
  out.insert(out.end(), {'W', 'E', 'B', 'P', 'V', 'P', '8', 'L'});
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(vp8l.size() >> (8 * i)));
  out.insert(out.end(), vp8l.begin(), vp8l.end());
  return out;
}

// Needs a stream that starts with the APP0 segment. The segment's length includes its own two
// bytes but not the marker: a length of 16 makes the copy start at byte 20.
std::vector<uint8_t> JpegWithoutJfif(const std::vector<uint8_t>& jfif) {
  // FF D8, then the APP0 segment (FF E0, its length) left out.
  const size_t app0 = 2 + 2 + ((size_t{jfif[4]} << 8) | jfif[5]);
  std::vector<uint8_t> out{0xFF, 0xD8};
  out.insert(out.end(), jfif.begin() + static_cast<std::ptrdiff_t>(app0), jfif.end());
  return out;
}

std::vector<uint8_t> JpegWithExif(const std::vector<uint8_t>& jfif) {
  const std::vector<uint8_t> bare = JpegWithoutJfif(jfif);
  std::vector<uint8_t> out{0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x08, 'E', 'x', 'i', 'f', 0, 0};
  out.insert(out.end(), bare.begin() + 2, bare.end());
  return out;
}

// Adds to items without clearing it. widths needs an entry for each column, heights sets the
// number of rows, and images needs rows times columns entries.
void DrawGrid(std::vector<ObmlItem>& items, int32_t x, int32_t y, int32_t columns,
              const std::vector<int32_t>& widths, const std::vector<int32_t>& heights,
              const std::vector<int32_t>& images) {
  int32_t top = y;
  for (size_t r = 0; r < heights.size(); ++r) {
    int32_t left = x;
    for (int32_t c = 0; c < columns; ++c) {
      const int32_t w = widths[static_cast<size_t>(c)];
      items.push_back({.type = 'I',
                       .x = left,
                       .y = top,
                       .width = w,
                       .height = heights[r],
                       .color = 0xFF808080,
                       .image = images[r * static_cast<size_t>(columns) + static_cast<size_t>(c)]});
      left += w;
    }
    top += heights[r];
  }
}

}  // namespace tilvex::test
