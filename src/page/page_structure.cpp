/*
 * Turns the bytes of a page into a PageStructure, and reads the kind and pixel size of an image
 * from its first bytes without decoding it. Reader works in three steps that must keep their
 * order: ReadHeader picks the layout of the version, ReadChunks walks the chunks by the field
 * tables, and ResolveAddresses links drawing chunks to images once all of them are known. The
 * steps share one Cursor, whose failure is permanent, and the first step to fail ends the reading
 * with its reason. StartsAsAKnownVersion repeats the header's version test on a file's first bytes
 * alone.
 */
#include "page/page_structure.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>

#include "page/chunk_layouts.h"

namespace tilvex {

namespace {

using obml::Field;
using obml::Phase;

constexpr std::array<uint8_t, 8> kPngSignature{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

std::string Hex(uint32_t value) {
  std::array<char, 16> text{};
  std::snprintf(text.data(), text.size(), "0x%X", value);
  return text.data();
}

// Goes through uint8_t so that a high byte is not sign-extended: 0xFF prints as 0xFF, not
// 0xFFFFFFFF. The letter S prints as 'S' (0x53).
std::string Printable(char type) {
  const auto byte = static_cast<uint8_t>(type);
  std::string text = Hex(byte);
  if (byte >= 0x20 && byte < 0x7F) text = std::string("'") + type + "' (" + text + ")";
  return text;
}

// Reads big-endian fields within the bytes; the first read that would pass the end fails, and
// every later one too.
class Cursor {
 public:
  explicit Cursor(std::span<const uint8_t> bytes) : m_bytes(bytes) {}

  size_t Offset() const { return m_at; }
  // Cannot wrap, because m_at never passes the size.
  size_t Left() const { return m_bytes.size() - m_at; }
  bool Failed() const { return m_failed; }

  // Compares n with what is left instead of adding it to m_at, so a huge n cannot overflow. On
  // failure the position stays where it was.
  bool Skip(size_t n) {
    if (m_failed || n > Left()) {
      m_failed = true;
      return false;
    }
    m_at += n;
    return true;
  }
  // An empty span means either n was 0 or the read failed; Failed() tells the two apart.
  std::span<const uint8_t> Take(size_t n) {
    const size_t at = m_at;
    if (!Skip(n)) return {};
    return m_bytes.subspan(at, n);
  }
  // n is at most 4. A failed read gives 0, which lets callers read several fields and test
  // Failed() once after them.
  uint32_t Unsigned(size_t n) {
    uint32_t value = 0;
    for (uint8_t byte : Take(n)) value = (value << 8) | byte;
    return value;
  }
  // Extends the sign by flipping the top bit and subtracting it again: the three bytes 0xFFFFFE
  // become 0x7FFFFE, less 0x800000 is -2. Called with n of 2 or 3; a failed read gives 0.
  int32_t Signed(size_t n) {
    const uint32_t value = Unsigned(n);
    const uint32_t sign = 1u << (8 * n - 1);
    return static_cast<int32_t>(value ^ sign) - static_cast<int32_t>(sign);
  }
  // A blob's bytes: an unsigned short length, then that many bytes.
  std::span<const uint8_t> Blob() { return Take(Unsigned(2)); }
  std::string String() {
    const auto bytes = Blob();
    return {bytes.begin(), bytes.end()};
  }

 private:
  std::span<const uint8_t> m_bytes;
  size_t m_at = 0;
  bool m_failed = false;
};

struct Coords {
  int32_t x = 0;
  int32_t y = 0;
};

// x takes two bytes (-32768 to 32767) and y three (-8388608 to 8388607), x first.
Coords ReadCoords(Cursor& in) {
  Coords c;
  c.x = in.Signed(2);
  c.y = in.Signed(3);
  return c;
}

// Good for one Read, which moves the page out. It only views the caller's bytes, so they must
// outlive it.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> bytes) : m_bytes(bytes), m_in(bytes) {}

  PageReadResult Read() {
    if (!ReadHeader() || !ReadChunks() || !ResolveAddresses()) return {std::nullopt, m_reason};
    return {std::move(m_page), {}};
  }

 private:
  // Returns false so that a step can record its reason and stop in one statement.
  bool Fail(std::string reason) {
    m_reason = std::move(reason);
    return false;
  }
  bool BrokeOff(std::string_view what) {
    return Fail(std::string(what) + " breaks off at the end of the file");
  }

  bool ReadHeader() {
    const bool prefixed =
        m_bytes.size() >= obml::kDummyPrefix.size() &&
        std::equal(obml::kDummyPrefix.begin(), obml::kDummyPrefix.end(), m_bytes.begin());
    if (prefixed) m_in.Skip(obml::kDummyPrefix.size());
    const int32_t fileSize = m_in.Signed(3);
    // The size field counts the bytes after itself. Behind a four-byte prefix sizeEnd is 7, so a
    // file of 107 bytes must give 100.
    const size_t sizeEnd = m_in.Offset();
    const int32_t version = m_in.Unsigned(1);
    // Tested before the lookup, since a failed read gives version 0 and would be reported as an
    // unknown version.
    if (m_in.Failed()) return BrokeOff("the header");
    // Some layouts count image addresses from here; ResolveAddresses needs it later.
    m_versionEnd = m_in.Offset();
    m_layout = obml::FindHeaderLayout(version);
    // The prefix has to agree both ways: missing where the version wants it is refused, and so is
    // present where it does not.
    if (m_layout == nullptr || m_layout->dummyPrefix != prefixed) {
      std::string known;
      for (const auto& layout : obml::kHeaderLayouts)
        known += (known.empty() ? "" : ", ") + std::to_string(layout.version);
      return Fail("version " + std::to_string(version) +
                  (m_layout == nullptr ? " is not one Tilvex can read ("
                                       : " does not start as its version does (") +
                  known + ")");
    }
    m_page.version = version;
    m_page.addressesKnown = m_layout->imageAddresses;
    // The sign is tested first, because a negative size cast to size_t would become a huge number.
    if (fileSize < 0 || static_cast<size_t>(fileSize) != m_bytes.size() - sizeEnd) {
      return Fail("the header gives " + std::to_string(fileSize) +
                  " bytes after its size field, the file has " +
                  std::to_string(m_bytes.size() - sizeEnd));
    }
    // From here to the end of the header nothing is tested field by field: after one failed read
    // the rest give zeros and empty strings, and the single test below catches it.
    const Coords size = ReadCoords(m_in);
    m_page.pageSize = {size.x, size.y};
    m_in.Skip(static_cast<size_t>(m_layout->afterPageSize));
    m_in.Skip(2);
    m_page.title = m_in.String();
    // Read only to step over it, as its length is known only from its own first two bytes.
    m_in.Blob();
    m_page.baseUrl = m_in.String();
    m_page.pageUrl = m_in.String();
    m_in.Skip(static_cast<size_t>(m_layout->beforeChunks));
    if (m_in.Failed()) return BrokeOff("the header");
    return true;
  }

  // Runs until no byte is left, so the last chunk must end exactly where the file does. The phase
  // of each chunk is handed to the lookup of the next.
  bool ReadChunks() {
    Phase phase = Phase::kMetadata;
    while (m_in.Left() > 0) {
      const size_t at = m_in.Offset();
      const auto type = static_cast<char>(m_in.Unsigned(1));
      const obml::ChunkLayout* layout = obml::FindChunkLayout(type, m_page.version, phase);
      // Both kinds of S chunk are a size and data: the image chunk may come before any other
      // content, and only its data tells it apart.
      if (layout != nullptr && layout->phase == Phase::kMetadata &&
          IsImageData(m_bytes.subspan(m_in.Offset()))) {
        // IsImageData looked ahead with a cursor of its own, so m_in still stands right after the
        // type byte and the newly chosen layout reads from there.
        layout = obml::FindChunkLayout(type, m_page.version, Phase::kContent);
      }
      if (layout == nullptr) {
        return Fail("unknown chunk type " + Printable(type) + " at byte " + std::to_string(at) +
                    " in a version " + std::to_string(m_page.version) + " page");
      }
      phase = layout->phase;
      PageChunk chunk;
      chunk.type = type;
      chunk.offset = at;
      if (!ReadFields(*layout, chunk)) {
        // An empty reason means that the cursor ran out, which is the only failure ReadFields
        // leaves for this caller to word.
        if (!m_reason.empty()) return false;
        return Fail("chunk " + Printable(type) + " at byte " + std::to_string(at) +
                    " runs past the end of the file");
      }
      // Metadata chunks are read just to find where the next chunk starts, and are then dropped.
      if (layout->phase == Phase::kContent) m_page.chunks.push_back(std::move(chunk));
    }
    return true;
  }

  // Only positions move the previous position; it may go back (negative steps). Relative
  // steps (from version 15) add up: a page of many chunks could carry a position past any page.
  bool ReadPosition(PageChunk& chunk) {
    const bool relative = m_page.version >= 15;
    const Coords c = ReadCoords(m_in);
    // Added in 64 bits so that the range test below sees the true sum. With a previous y of 100, a
    // step of -20 gives 80 from version 15 on; in earlier versions the -20 is the position itself.
    const int64_t x = relative ? int64_t{m_position.x} + c.x : c.x;
    const int64_t y = relative ? int64_t{m_position.y} + c.y : c.y;
    if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX) {
      return Fail("chunk " + Printable(chunk.type) + " at byte " + std::to_string(chunk.offset) +
                  " is placed outside any page");
    }
    // Kept for the next chunk that has a position; chunks without one leave it alone.
    m_position = {static_cast<int32_t>(x), static_cast<int32_t>(y)};
    chunk.rect.x = m_position.x;
    chunk.rect.y = m_position.y;
    return true;
  }

  // Fields are read in table order, since each starts where the one before ended. False with
  // m_reason still empty means that the bytes ran out.
  bool ReadFields(const obml::ChunkLayout& layout, PageChunk& chunk) {
    for (const obml::FieldLayout& part : layout.fields) {
      switch (part.field) {
        case Field::kEnd:
          // Ends a table that uses fewer entries than it has room for; a full one leaves through
          // the return after the loop.
          return !m_in.Failed();
        case Field::kPosition:
          if (!ReadPosition(chunk)) return false;
          break;
        case Field::kSize: {
          const Coords c = ReadCoords(m_in);
          chunk.rect.width = c.x;
          chunk.rect.height = c.y;
          break;
        }
        case Field::kColor:
          chunk.color = m_in.Unsigned(4);
          break;
        case Field::kSkip:
          m_in.Skip(part.count);
          break;
        case Field::kSkipBlob:
          m_in.Blob();
          break;
        case Field::kSkipSized: {
          const int32_t size = m_in.Signed(3);
          if (size < 0 && !m_in.Failed()) return Fail(NegativeSize(chunk));
          m_in.Skip(static_cast<size_t>(std::max(size, 0)));
          break;
        }
        case Field::kText:
          chunk.text = m_in.String();
          break;
        case Field::kId:
          chunk.id = m_in.String();
          break;
        case Field::kImageAddress:
          // The chunk is not in m_page.chunks yet, so the current size is the index it gets when
          // ReadChunks appends it. The address waits because the image chunk may come later.
          m_addresses.push_back({m_page.chunks.size(), m_in.Unsigned(3), chunk.offset});
          break;
        // A count byte, then for each run one byte and a blob. Two runs with blobs of 3 and 0
        // bytes take 1 + 6 + 3 = 10 bytes. The loop stops at the first failure instead of counting
        // on.
        case Field::kRuns: {
          const uint32_t count = m_in.Unsigned(1);
          for (uint32_t i = 0; i < count && !m_in.Failed(); ++i) {
            m_in.Skip(1);
            m_in.Blob();
          }
          break;
        }
        case Field::kImages:
          if (!ReadImages(chunk)) return false;
          break;
      }
      if (m_in.Failed()) return false;
    }
    return !m_in.Failed();
  }

  // A medium size, then at least one blob, each an image, that use the size up exactly.
  static bool IsImageData(std::span<const uint8_t> bytes) {
    // A separate cursor, because this is only a look ahead and a miss must not mark m_in as
    // failed.
    Cursor in(bytes);
    const int32_t size = in.Signed(3);
    if (in.Failed() || size <= 0 || static_cast<size_t>(size) > in.Left()) return false;
    // Bounded to the stated size, so a blob that crosses its end fails even when the file goes on.
    // A single byte left over cannot hold a length and is refused as well.
    Cursor data(in.Take(static_cast<size_t>(size)));
    while (data.Left() > 0) {
      if (!ImageKindOf(data.Blob()) || data.Failed()) return false;
    }
    return true;
  }

  static std::string NegativeSize(const PageChunk& chunk) {
    return "chunk " + Printable(chunk.type) + " at byte " + std::to_string(chunk.offset) +
           " has a negative size";
  }

  // Lists the images and notes where each blob starts, for ResolveAddresses. An empty blob or one
  // of unknown kind refuses the whole page.
  bool ReadImages(const PageChunk& chunk) {
    if (m_imagesStart) {
      return Fail("a second image chunk at byte " + std::to_string(chunk.offset) +
                  ": image addresses would be ambiguous");
    }
    const int32_t size = m_in.Signed(3);
    if (m_in.Failed()) return false;
    if (size < 0) return Fail(NegativeSize(chunk));
    // No reason is set, so ReadChunks reports that the chunk runs past the end of the file. Past
    // this test, end lies within the file and the reads below cannot fail.
    if (static_cast<size_t>(size) > m_in.Left()) return false;
    const size_t start = m_in.Offset();
    const size_t end = start + static_cast<size_t>(size);
    m_imagesStart = start;
    m_imagesEnd = end;
    while (m_in.Offset() < end) {
      const size_t blobAt = m_in.Offset();
      if (end - blobAt < 2) return Fail(ImagesOverrun(chunk));
      const uint32_t length = m_in.Unsigned(2);
      // Measured against the end of the chunk's data, not of the file, so no image can take in
      // bytes of the next chunk.
      if (length > end - m_in.Offset()) return Fail(ImagesOverrun(chunk));
      const auto bytes = m_in.Take(length);
      const auto kind = ImageKindOf(bytes);
      if (!kind) {
        return Fail("the blob at byte " + std::to_string(blobAt) + " of the image chunk is " +
                    (length == 0 ? std::string("empty") : "no JPEG, PNG or WebP image"));
      }
      // Appended together with m_page.images, so both lists share their indices. The starts only
      // grow, which the binary search in ResolveAddresses needs.
      m_blobStarts.push_back(blobAt);
      PageImage image;
      // Addresses point at the two length bytes, while the image starts after them: a blob at 1000
      // has its image at 1002.
      image.offset = blobAt + 2;
      image.size = length;
      image.kind = *kind;
      // An unreadable size does not refuse the page; pixels just stays empty.
      image.pixels = ImagePixelSize(*kind, bytes);
      m_page.images.push_back(image);
    }
    return true;
  }

  static std::string ImagesOverrun(const PageChunk& chunk) {
    return "the images of the chunk at byte " + std::to_string(chunk.offset) +
           " run past its data size";
  }

  // Runs after all chunks are read, since a chunk may draw an image that the file holds further
  // on.
  bool ResolveAddresses() {
    for (const Address& address : m_addresses) {
      const std::string where = "the image chunk 'I' at byte " + std::to_string(address.chunkAt);
      if (!m_imagesStart) {
        return Fail(where + " gives an address, but the page has no image chunk");
      }
      // Addresses count from just after the version byte or from the first blob, as the layout
      // says. With the version ending at 8, the address 0x100 means byte 264.
      const size_t base = m_layout->addressFromVersion ? m_versionEnd : *m_imagesStart;
      const size_t target = base + address.value;
      if (target < *m_imagesStart || target >= m_imagesEnd) {
        return Fail(where + " draws from " + Hex(address.value) +
                    ", outside the images of the 'S' chunk");
      }
      // Finds the first start not below the target. With blobs at 100 and 150, a target of 120
      // lands on 150 and is refused, because it points into the middle of a blob.
      const auto it = std::lower_bound(m_blobStarts.begin(), m_blobStarts.end(), target);
      if (it == m_blobStarts.end() || *it != target) {
        return Fail(where + " draws from " + Hex(address.value) +
                    ", where no image of the 'S' chunk starts");
      }
      m_page.chunks[address.chunk].image = static_cast<int32_t>(it - m_blobStarts.begin());
    }
    for (const PageChunk& chunk : m_page.chunks) {
      if (chunk.type == 'I' && m_page.addressesKnown &&
          (chunk.rect.width < 0 || chunk.rect.height < 0)) {
        return Fail(NegativeSize(chunk));
      }
    }
    return true;
  }

  // chunk is an index into m_page.chunks, value the address as stored, and chunkAt the file offset
  // used in messages.
  struct Address {
    size_t chunk;
    uint32_t value;
    size_t chunkAt;
  };

  std::span<const uint8_t> m_bytes;
  Cursor m_in;
  const obml::HeaderLayout* m_layout = nullptr;
  size_t m_versionEnd = 0;
  PageStructure m_page;
  // The last position read, starting at 0, 0; relative steps add to it.
  Coords m_position;
  // Empty until the image chunk is met, which is also how a second one is noticed. m_imagesEnd,
  // one past the data, means something only once this is set.
  std::optional<size_t> m_imagesStart;
  size_t m_imagesEnd = 0;
  std::vector<size_t> m_blobStarts;
  std::vector<Address> m_addresses;
  std::string m_reason;
};

// Does not check bounds: the caller makes sure that at + n lies within the bytes, with n at most
// 4.
uint32_t BigEndian(std::span<const uint8_t> bytes, size_t at, size_t n) {
  uint32_t value = 0;
  for (size_t i = 0; i < n; ++i) value = (value << 8) | bytes[at + i];
  return value;
}

// Bounds are the caller's duty here too. Runs from the last byte down, so 0x34 0x12 gives 0x1234;
// the test before the decrement ends the unsigned count at 0.
uint32_t LittleEndian(std::span<const uint8_t> bytes, size_t at, size_t n) {
  uint32_t value = 0;
  for (size_t i = n; i-- > 0;) value = (value << 8) | bytes[at + i];
  return value;
}

// Hops from marker to marker until a frame header turns up. The two bytes of the start marker are
// passed without a test, and bytes that end too early give nothing.
std::optional<Size> JpegSize(std::span<const uint8_t> bytes) {
  size_t at = 2;
  while (at + 4 <= bytes.size()) {
    if (bytes[at] != 0xFF) return std::nullopt;
    const uint8_t marker = bytes[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    // These markers stand alone with no length after them; reading one would take the next marker
    // for a length.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      at += 2;
      continue;
    }
    const uint32_t length = BigEndian(bytes, at + 2, 2);
    // C4, C8 and CC lie in the range of the frame markers but do not start a frame.
    const bool frame =
        marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      // Marker, length and precision take five bytes, then height comes before width, so nine
      // bytes must be there. The length counts itself but not the marker, which makes 7 its least
      // value.
      if (length < 7 || at + 9 > bytes.size()) return std::nullopt;
      return Size{static_cast<int32_t>(BigEndian(bytes, at + 7, 2)),
                  static_cast<int32_t>(BigEndian(bytes, at + 5, 2))};
    }
    // Once the scan data or the end of the image is reached, no frame header came before it. A
    // length below 2 would not even cover its own two bytes.
    if (marker == 0xDA || marker == 0xD9 || length < 2) return std::nullopt;
    // The 2 is for the marker, which the length leaves out: a segment at 2 with length 16 puts the
    // next marker at 20.
    at += 2 + length;
  }
  return std::nullopt;
}

// 24 bytes hold the signature (8), the chunk's length and type (4 each), and the width and height
// (4 each).
std::optional<Size> PngSize(std::span<const uint8_t> bytes) {
  if (bytes.size() < 24 || BigEndian(bytes, 12, 4) != 0x49484452) return std::nullopt;  // IHDR
  const uint32_t width = BigEndian(bytes, 16, 4);
  const uint32_t height = BigEndian(bytes, 20, 4);
  // A larger value would turn negative in the int32_t fields of Size.
  if (width > INT32_MAX || height > INT32_MAX) return std::nullopt;
  return Size{static_cast<int32_t>(width), static_cast<int32_t>(height)};
}

std::optional<Size> WebpSize(std::span<const uint8_t> bytes) {
  // 30 bytes reach the end of the furthest field read below, so no branch checks bounds again.
  if (bytes.size() < 30) return std::nullopt;
  const uint32_t chunk = BigEndian(bytes, 12, 4);
  if (chunk == 0x56503820) {  // "VP8 ": a key frame's start code, then 14-bit sizes
    if (bytes[23] != 0x9D || bytes[24] != 0x01 || bytes[25] != 0x2A) return std::nullopt;
    // The mask drops the top two bits of each field, which hold a scaling hint and not part of the
    // size.
    return Size{static_cast<int32_t>(LittleEndian(bytes, 26, 2) & 0x3FFF),
                static_cast<int32_t>(LittleEndian(bytes, 28, 2) & 0x3FFF)};
  }
  if (chunk == 0x5650384C) {  // "VP8L": a signature byte, then 14-bit sizes less one
    if (bytes[20] != 0x2F) return std::nullopt;
    // Width less one is in the low 14 bits and height less one in the next 14: an image of 100 x
    // 50 stores 99 and 49.
    const uint32_t bits = LittleEndian(bytes, 21, 4);
    return Size{static_cast<int32_t>((bits & 0x3FFF) + 1),
                static_cast<int32_t>(((bits >> 14) & 0x3FFF) + 1)};
  }
  if (chunk == 0x56503858) {  // "VP8X": the canvas, 24-bit sizes less one
    return Size{static_cast<int32_t>(LittleEndian(bytes, 24, 3) + 1),
                static_cast<int32_t>(LittleEndian(bytes, 27, 3) + 1)};
  }
  return std::nullopt;
}

}  // namespace

std::string_view ImageKindName(ImageKind kind) {
  switch (kind) {
    case ImageKind::kJpeg:
      return "jpeg";
    case ImageKind::kPng:
      return "png";
    case ImageKind::kWebp:
      return "webp";
  }
  return {};
}

std::string_view ImageExtension(ImageKind kind) {
  return kind == ImageKind::kJpeg ? "jpg" : ImageKindName(kind);
}

// Looks only at the first bytes, 2 for JPEG, 8 for PNG and 12 for WebP, and does not check what
// follows. Empty input gives nothing.
std::optional<ImageKind> ImageKindOf(std::span<const uint8_t> bytes) {
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8) return ImageKind::kJpeg;
  if (bytes.size() >= kPngSignature.size() &&
      std::equal(kPngSignature.begin(), kPngSignature.end(), bytes.begin()))
    return ImageKind::kPng;
  if (bytes.size() >= 12 && BigEndian(bytes, 0, 4) == 0x52494646 &&  // RIFF
      BigEndian(bytes, 8, 4) == 0x57454250)                          // WEBP
    return ImageKind::kWebp;
  return std::nullopt;
}

std::optional<Size> ImagePixelSize(ImageKind kind, std::span<const uint8_t> bytes) {
  switch (kind) {
    case ImageKind::kJpeg:
      return JpegSize(bytes);
    case ImageKind::kPng:
      return PngSize(bytes);
    case ImageKind::kWebp:
      return WebpSize(bytes);
  }
  return std::nullopt;
}

// The result keeps copies of the texts but only offsets for the images, so the caller needs the
// same bytes again to cut an image out.
PageReadResult ReadPageStructure(std::span<const uint8_t> bytes) { return Reader(bytes).Read(); }

bool StartsAsAKnownVersion(std::span<const uint8_t> head) {
  static_assert(kVersionProbeBytes == obml::kDummyPrefix.size() + 3 + 1);
  const bool prefixed =
      head.size() >= obml::kDummyPrefix.size() &&
      std::equal(obml::kDummyPrefix.begin(), obml::kDummyPrefix.end(), head.begin());
  // The version byte is at 3, or at 7 behind the prefix. kVersionProbeBytes covers both cases, so
  // that many bytes always settle the answer.
  const size_t versionAt = (prefixed ? obml::kDummyPrefix.size() : 0) + 3;
  if (head.size() <= versionAt) return true;
  const obml::HeaderLayout* layout = obml::FindHeaderLayout(head[versionAt]);
  // The same test as in ReadHeader; the two must stay in step, or a page that could be read would
  // be turned away by its first bytes.
  return layout != nullptr && layout->dummyPrefix == prefixed;
}

}  // namespace tilvex
