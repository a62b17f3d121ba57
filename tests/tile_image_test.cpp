/*
 * Checks how TileImage creates, addresses, converts, inverts, copies, draws and loads pictures.
 * The tests mostly write raw pixels through their own arithmetic on the bottom-up block, call one
 * operation, and read the result back the same way, so an error in the class's own addressing
 * can't hide itself. Where a call must change nothing, a Snapshot taken before it is compared with
 * the image afterwards. Variants of one behaviour sit in tables, whose names show up in the test
 * names or in the trace of a failure. Each test makes its own images and files, so the order of
 * tests doesn't matter.
 */
#include "imaging/tile_image.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"

namespace tilvex::test {
namespace {

using test::FindJpegSegment;

// Fills in just the fields that the tests vary; everything else in the record keeps its default
// value.
FormatRecord Record(int32_t width, int32_t height, uint16_t bits, uint32_t compression = BI_RGB,
                    ChannelMasks masks = {}) {
  FormatRecord record;
  record.header.biWidth = width;
  record.header.biHeight = height;
  record.header.biBitCount = bits;
  record.header.biCompression = compression;
  record.masks = masks;
  return record;
}

std::vector<uint8_t> Block(const TileImage& image) {
  // An empty image compares as an empty vector, so its Bits() is never dereferenced. For a valid
  // one the copy includes the row padding, and stray writes there show up in comparisons too.
  if (!image.IsValid()) return {};
  return {image.Bits(), image.Bits() + image.BlockSize()};
}

// Row y (from the top) located from the bottom-up layout itself, so that tests do not lean on
// RowAddress or PixelAddress to check the pixels.
uint8_t* RowStart(TileImage& image, int32_t y) {
  // In a picture 4 rows high, row 0 starts 3 strides into the block and row 3 at its beginning.
  // The cast comes before the product, so a large picture doesn't overflow 32 bits. A y at or past
  // the height would wrap to a huge offset.
  return image.Bits() + static_cast<size_t>(image.Height() - 1 - y) * image.Stride();
}
const uint8_t* RowStart(const TileImage& image, int32_t y) {
  return image.Bits() + static_cast<size_t>(image.Height() - 1 - y) * image.Stride();
}

// Pixel (x, y) of a 24- or 32-bit image.
const uint8_t* TruePixel(const TileImage& image, int32_t x, int32_t y) {
  // Below 8 bits the division gives 0 and every x would land on the start of the row, so this must
  // not be used on 1- or 4-bit images.
  return RowStart(image, y) + static_cast<size_t>(x) * (image.ColorBits() / 8);
}

// Stores a raw pixel value at any depth.
void SetRaw(TileImage& image, int32_t x, int32_t y, uint32_t value) {
  uint8_t* row = RowStart(image, y);
  switch (image.ColorBits()) {
    case 1: {
      // The leftmost pixel is the top bit of its byte: x = 9 is bit 0x40 of byte 1.
      const auto bit = static_cast<uint8_t>(0x80 >> (x % 8));
      // Any non-zero value sets the bit; the other seven pixels in the byte are kept.
      row[x / 8] = static_cast<uint8_t>(value ? (row[x / 8] | bit) : (row[x / 8] & ~bit));
      break;
    }
    case 4: {
      uint8_t& b = row[x / 2];
      // An even x owns the high nibble. Storing 0xA at an even x in a byte holding 0x35 gives
      // 0xA5, leaving the right-hand neighbour's 5 alone.
      b = x % 2 == 0 ? static_cast<uint8_t>((b & 0x0F) | (value << 4))
                     : static_cast<uint8_t>((b & 0xF0) | (value & 0x0F));
      break;
    }
    default:
      // Stores the low byte first, as the format does: 0x1234 at 16 bits becomes 34 12. At 24 bits
      // the top byte of the value is dropped.
      for (int i = 0; i < image.ColorBits() / 8; ++i) {
        row[static_cast<size_t>(x) * (image.ColorBits() / 8) + i] =
            static_cast<uint8_t>(value >> (8 * i));
      }
  }
}

// Palette() is read-only, but no image here is a const object, so writing through it is
// well-defined. Without it every palette is grey and a palette copy could not be seen.
void SetPalette(TileImage& image, std::vector<RgbQuad> palette) {
  // The size isn't checked against the depth, so callers must pass 2, 16 or 256 entries for 1, 4
  // or 8 bits. The pixel indexes in the block stay as they were.
  const_cast<std::vector<RgbQuad>&>(image.Palette()) = std::move(palette);
}

// Colours whose three channels all differ, so a swapped channel shows.
std::vector<RgbQuad> ColourPalette(int entries) {
  std::vector<RgbQuad> palette;
  for (int i = 0; i < entries; ++i) {
    // The order is blue, green, red, reserved: entry 1 is blue 1, green 254, red 10. The red ramp
    // wraps at entry 37, where 262 becomes 6.
    palette.push_back(RgbQuad{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
                              static_cast<uint8_t>((i * 7 + 3) & 0xFF), 0});
  }
  return palette;
}

// Holds copies rather than references, so later changes to the image can't reach the values it is
// compared with.
struct Snapshot {
  explicit Snapshot(const TileImage& image)
      : valid(image.IsValid()),
        header(image.Header()),
        masks(image.Masks()),
        palette(image.Palette()),
        block(Block(image)) {}
  bool valid;
  BitmapInfoHeader header;
  ChannelMasks masks;
  std::vector<RgbQuad> palette;
  std::vector<uint8_t> block;
};

// Also serves to compare a copied or moved image with a snapshot of its source. The size getters
// are checked apart from the header, so the two can't drift apart unnoticed, and an empty image
// must report zeros that match its header.
void ExpectUnchanged(const Snapshot& before, const TileImage& image) {
  EXPECT_EQ(image.IsValid(), before.valid);
  EXPECT_EQ(image.Width(), before.header.biWidth);
  EXPECT_EQ(image.Height(), before.header.biHeight);
  EXPECT_EQ(image.ColorBits(), before.header.biBitCount);
  EXPECT_TRUE(image.Header() == before.header);
  EXPECT_EQ(image.Masks(), before.masks);
  EXPECT_TRUE(image.Palette() == before.palette);
  EXPECT_EQ(Block(image), before.block);
}

// Mean absolute difference over the colour bytes of two 24-bit pictures of one size.
double MeanAbsError(const TileImage& a, const TileImage& b) {
  double sum = 0;
  for (int32_t y = 0; y < a.Height(); ++y) {
    for (int32_t x = 0; x < a.Width(); ++x) {
      // The bytes are promoted to int before the subtraction, so a negative difference doesn't
      // wrap.
      for (int c = 0; c < 3; ++c) sum += std::abs(TruePixel(a, x, y)[c] - TruePixel(b, x, y)[c]);
    }
  }
  // Both pictures must be of the same size and not empty; with no pixels this would divide zero by
  // zero.
  return sum / (3.0 * a.Width() * a.Height());
}

// --- Create ---

struct RefusedCase {
  // Becomes part of the test's name, for which GoogleTest accepts letters, digits and underscores,
  // and no two rows of a table may share one.
  const char* name;
  // Edits an otherwise ordinary 24-bit record, so that the refusal comes from what was edited.
  std::function<void(FormatRecord&)> spoil;
};
// GoogleTest finds this by argument-dependent lookup and prints the name in its messages;
// otherwise it would dump the bytes of the struct.
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class TileImageCreateRefusal : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(TileImageCreateRefusal, ReturnsFalseAndKeepsThePicture) {
  // The picture's size differs from the one asked for, so a refusal that had already taken over
  // part of the record would show.
  TileImage image = MakePicture(3, 2, 7);
  const Snapshot before(image);
  FormatRecord record = Record(4, 4, 24);
  GetParam().spoil(record);

  EXPECT_FALSE(image.Create(record));
  ExpectUnchanged(before, image);
}

// The empty first argument gives the tests no prefix, and the last one names each after its row,
// so one can be picked out with a filter ending in /WidthZero.
INSTANTIATE_TEST_SUITE_P(
    , TileImageCreateRefusal,
    ::testing::Values(RefusedCase{"WidthZero", [](FormatRecord& r) { r.header.biWidth = 0; }},
                      RefusedCase{"HeightMinus5", [](FormatRecord& r) { r.header.biHeight = -5; }},
                      RefusedCase{"CompressionRle8",
                                  [](FormatRecord& r) { r.header.biCompression = 1; }},
                      RefusedCase{"Bits12", [](FormatRecord& r) { r.header.biBitCount = 12; }},
                      // No machine can hold 2^31 x 2^31 x 4 bytes.
                      RefusedCase{"BlockTooLarge",
                                  [](FormatRecord& r) {
                                    // One row alone would take 4 * (2^31 - 1) bytes, more than 32
                                    // bits can hold. The whole block comes to 2^64 - 2^34 + 4
                                    // bytes, which still fits an unsigned 64-bit size but not a
                                    // signed one.
                                    r.header.biWidth = INT32_MAX;
                                    r.header.biHeight = INT32_MAX;
                                    r.header.biBitCount = 32;
                                  }}),
    [](const auto& info) { return std::string(info.param.name); });

// Pairs what is asked for with what the image must then report, since Create may settle on another
// compression or other masks than the record names.
struct FormatCase {
  const char* name;
  int32_t width;
  uint16_t bits;
  uint32_t compression;
  ChannelMasks masks;
  uint32_t wantCompression;
  ChannelMasks wantMasks;  // checked at 16 bits only
  int32_t wantStride;
};
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class TileImageCreateFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(TileImageCreateFormat, TakesTheRecordAndZeroesTheBlock) {
  const FormatCase& c = GetParam();
  constexpr int32_t kHeight = 3;
  FormatRecord record = Record(c.width, kHeight, c.bits, c.compression, c.masks);
  // Two different values, so that swapped resolutions would show.
  record.header.biXPelsPerMeter = 2835;
  record.header.biYPelsPerMeter = 1417;
  // Start from a picture full of non-zero bytes so that a zeroed block is not an accident.
  TileImage image = MakePicture(9, 9, 100);

  ASSERT_TRUE(image.Create(record));
  EXPECT_TRUE(image.IsValid());
  EXPECT_EQ(image.Width(), c.width);
  EXPECT_EQ(image.Height(), kHeight);
  EXPECT_EQ(image.ColorBits(), c.bits);
  EXPECT_EQ(image.Header().biXPelsPerMeter, 2835);
  EXPECT_EQ(image.Header().biYPelsPerMeter, 1417);
  EXPECT_EQ(image.Header().biCompression, c.wantCompression);
  // At other depths the masks have no meaning here, so the table's value is not compared.
  if (c.bits == 16) {
    EXPECT_EQ(image.Masks(), c.wantMasks);
  }
  EXPECT_EQ(image.Stride(), c.wantStride);
  // Fatal on failure, so the comparison below runs on a block of the expected size. Padding counts
  // as part of the block and must be zero as well.
  ASSERT_EQ(image.BlockSize(), static_cast<size_t>(c.wantStride) * kHeight);
  EXPECT_EQ(Block(image), std::vector<uint8_t>(image.BlockSize(), 0));
}

constexpr ChannelMasks kNoMasks{};
// Four bits per channel, matching neither 5-5-5 nor 5-6-5, so a row with these masks shows that
// the caller's own masks are kept.
constexpr ChannelMasks kMasks444{0x0F00, 0x00F0, 0x000F};

// Strides round up to a multiple of four bytes: 33 pixels of 1 bit need 5 bytes and get 8, and 5
// pixels of 24 bits need 15 and get 16. Bit fields count at 16 bits only; at 8, 24 and 32 bits the
// image must report BI_RGB. A 16-bit BI_RGB record gets 5-5-5 even when it carries 5-6-5 masks.
INSTANTIATE_TEST_SUITE_P(
    , TileImageCreateFormat,
    ::testing::Values(
        FormatCase{"Bits1Width32", 32, 1, BI_RGB, kNoMasks, BI_RGB, kNoMasks, 4},
        FormatCase{"Bits1Width33", 33, 1, BI_RGB, kNoMasks, BI_RGB, kNoMasks, 8},
        FormatCase{"Bits4Width9", 9, 4, BI_RGB, kNoMasks, BI_RGB, kNoMasks, 8},
        FormatCase{"Bits8Width5", 5, 8, BI_RGB, kNoMasks, BI_RGB, kNoMasks, 8},
        FormatCase{"Bits8AskedBitfields", 4, 8, BI_BITFIELDS, kMasks565, BI_RGB, kNoMasks, 4},
        FormatCase{"Bits16Bitfields565", 3, 16, BI_BITFIELDS, kMasks565, BI_BITFIELDS, kMasks565,
                   8},
        FormatCase{"Bits16BitfieldsOwnMasks", 2, 16, BI_BITFIELDS, kMasks444, BI_BITFIELDS,
                   kMasks444, 4},
        FormatCase{"Bits16RgbGets555", 3, 16, BI_RGB, kMasks565, BI_RGB, kMasks555, 8},
        FormatCase{"Bits24Width5", 5, 24, BI_RGB, kNoMasks, BI_RGB, kNoMasks, 16},
        FormatCase{"Bits24AskedBitfields", 4, 24, BI_BITFIELDS, kMasks565, BI_RGB, kNoMasks, 12},
        FormatCase{"Bits32Width3", 3, 32, BI_RGB, kNoMasks, BI_RGB, kNoMasks, 12},
        FormatCase{"Bits32AskedBitfields", 3, 32, BI_BITFIELDS, kMasks565, BI_RGB, kNoMasks, 12}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TileImageCreate, GivesGreyPaletteUpTo8Bits) {
  // The step is 255 / (entries - 1), which spreads the levels from black to white: at 4 bits it is
  // 17, so entry 5 is 85 and entry 15 is 255.
  struct Row {
    uint16_t bits;
    size_t entries;
    int step;
  };
  for (const Row& row : {Row{1, 2, 255}, Row{4, 16, 17}, Row{8, 256, 1}}) {
    SCOPED_TRACE(::testing::Message() << row.bits << " bits");
    TileImage image;
    ASSERT_TRUE(image.Create(2, 2, row.bits));
    // A coloured palette of the same depth must not survive re-creation.
    SetPalette(image, ColourPalette(static_cast<int>(row.entries)));
    // The width changes but the depth doesn't, a case in which keeping the old palette would be an
    // easy mistake.
    ASSERT_TRUE(image.Create(3, 2, row.bits));

    ASSERT_EQ(image.Palette().size(), row.entries);
    for (size_t i = 0; i < row.entries; ++i) {
      const auto level = static_cast<uint8_t>(i * row.step);
      EXPECT_EQ(image.Palette()[i], (RgbQuad{level, level, level, 0})) << "entry " << i;
    }
  }
}

TEST(TileImageCreate, StoresRowsBottomUp) {
  TileImage image;
  ASSERT_TRUE(image.Create(3, 4, 8));
  for (int32_t y = 0; y < 4; ++y) {
    SCOPED_TRACE(::testing::Message() << "y " << y);
    // Worked out by hand for a height of 4, so RowAddress is checked against the layout and not
    // against itself.
    uint8_t* expected = image.Bits() + static_cast<size_t>(3 - y) * image.Stride();
    EXPECT_EQ(image.RowAddress(y), expected);
    // Each row gets its own value in column 1, so a mix-up of rows in PixelValue below would show.
    expected[1] = static_cast<uint8_t>(40 + y);
  }
  for (int32_t y = 0; y < 4; ++y) EXPECT_EQ(image.PixelValue(1, y), 40u + y) << "y " << y;
}

// --- Pixel access ---

struct PixelCase {
  // A row gives the column, the offset where its first byte must lie, the bytes written there and
  // the value they must read back as.
  const char* name;
  uint16_t bits;
  uint32_t compression;
  ChannelMasks masks;
  int32_t x;
  size_t offset;  // of the pixel's first byte within its row
  std::vector<uint8_t> bytes;
  uint32_t want;
};
void PrintTo(const PixelCase& c, std::ostream* os) { *os << c.name; }

class TileImagePixel : public ::testing::TestWithParam<PixelCase> {};

TEST_P(TileImagePixel, AddressAndValue) {
  const PixelCase& c = GetParam();
  constexpr int32_t kWidth = 16;
  constexpr int32_t kHeight = 4;
  // Row 1 of 4 lies 2 strides into the block. Counted from the top it would lie at 1 stride, so a
  // top-down mistake gives a different address.
  constexpr int32_t kY = 1;
  TileImage image;
  ASSERT_TRUE(image.Create(Record(kWidth, kHeight, c.bits, c.compression, c.masks)));
  uint8_t* const expected = image.Bits() + (kHeight - 1 - kY) * image.Stride() + c.offset;

  EXPECT_EQ(image.PixelAddress(c.x, kY), expected);
  // as_const selects the const overload, which must agree with the writable one.
  EXPECT_EQ(std::as_const(image).PixelAddress(c.x, kY), expected);
  // Create has zeroed the block, so these are its only non-zero bytes, and the row below must read
  // as 0.
  std::memcpy(expected, c.bytes.data(), c.bytes.size());
  EXPECT_EQ(image.PixelValue(c.x, kY), c.want);
  // The same column one row down lies elsewhere in the block.
  EXPECT_EQ(image.PixelValue(c.x, kY + 1), 0u);
}

// Column 13 at 1 bit is in byte 1 under the mask 0x80 >> 5 = 0x04; the byte 0xFB has every bit
// except that one and so must give 0. At 4 bits, 0xA5 holds 0xA for column 6 and 5 for column 7.
// Wider pixels are little-endian: the bytes 34 12 read as 0x1234.
INSTANTIATE_TEST_SUITE_P(
    , TileImagePixel,
    ::testing::Values(
        PixelCase{"Bits1FirstOfByte", 1, BI_RGB, kNoMasks, 8, 1, {0x80}, 1},
        PixelCase{"Bits1SixthOfByte", 1, BI_RGB, kNoMasks, 13, 1, {0x04}, 1},
        PixelCase{"Bits1OnlyNeighboursSet", 1, BI_RGB, kNoMasks, 13, 1, {0xFB}, 0},
        PixelCase{"Bits4EvenHighNibble", 4, BI_RGB, kNoMasks, 6, 3, {0xA5}, 0xA},
        PixelCase{"Bits4OddLowNibble", 4, BI_RGB, kNoMasks, 7, 3, {0xA5}, 0x5},
        PixelCase{"Bits8", 8, BI_RGB, kNoMasks, 3, 3, {0xC8}, 0xC8},
        PixelCase{"Bits16Masks555", 16, BI_RGB, kNoMasks, 2, 4, {0x34, 0x12}, 0x1234},
        PixelCase{"Bits16Masks565", 16, BI_BITFIELDS, kMasks565, 5, 10, {0xCD, 0xAB}, 0xABCD},
        // Blue 10, green 20, red 30.
        PixelCase{"Bits24", 24, BI_RGB, kNoMasks, 2, 6, {10, 20, 30}, 30 * 65536 + 20 * 256 + 10},
        PixelCase{"Bits32", 32, BI_RGB, kNoMasks, 3, 12, {1, 2, 3, 4}, 0x04030201}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TileImagePixelValue, ZeroOutsideThePicture) {
  for (uint16_t bits : {1, 4, 8, 16, 24, 32}) {
    SCOPED_TRACE(::testing::Message() << bits << " bits");
    TileImage image;
    ASSERT_TRUE(image.Create(3, 2, bits));
    // Every byte set, padding included, so that any read past an edge would show.
    std::memset(image.Bits(), 0xFF, image.BlockSize());
    // An inside pixel reads as non-zero, so the zeros below come from the bounds check and not
    // from the data.
    ASSERT_NE(image.PixelValue(2, 1), 0u);

    // One step past each of the four sides, then past two opposite corners. Column 3 would
    // otherwise read padding, or at 32 bits, where there is none, the next row in the block.
    for (auto [x, y] : {std::pair{-1, 0}, {0, -1}, {3, 0}, {0, 2}, {-1, -1}, {3, 2}}) {
      EXPECT_EQ(image.PixelValue(x, y), 0u) << "(" << x << ", " << y << ")";
    }
  }
  const TileImage empty;
  EXPECT_EQ(empty.PixelValue(0, 0), 0u);
}

// --- ConvertToTrueColor ---

TEST(TileImageConvert, PalettedThroughGreyPalette) {
  // The expected level is the index times the grey step of its depth: index 5 at 4 bits gives 5 *
  // 17 = 85.
  struct Row {
    uint16_t bits;
    uint32_t index;
    uint8_t level;
  };
  for (const Row& row : {Row{1, 1, 255}, Row{4, 5, 85}, Row{4, 15, 255}, Row{8, 200, 200}}) {
    for (int target : {24, 32}) {
      SCOPED_TRACE(::testing::Message()
                   << row.bits << " bits, index " << row.index << " to " << target);
      TileImage image;
      ASSERT_TRUE(image.Create(10, 3, row.bits));
      // Column 9 is past the first byte at 1 bit and in a low nibble at 4 bits, so the unpacking
      // has to find the right place within a byte.
      SetRaw(image, 9, 1, row.index);

      image.ConvertToTrueColor(target);

      ASSERT_EQ(image.ColorBits(), target);
      ASSERT_EQ(image.Width(), 10);
      ASSERT_EQ(image.Height(), 3);
      EXPECT_EQ(image.Header().biCompression, BI_RGB);
      const uint8_t* p = TruePixel(image, 9, 1);
      EXPECT_EQ(p[0], row.level);
      EXPECT_EQ(p[1], row.level);
      EXPECT_EQ(p[2], row.level);
      // A 32-bit result also needs a fourth byte, which must be opaque.
      if (target == 32) {
        EXPECT_EQ(p[3], 255);
      }
      // Index 0 is black.
      const uint8_t* other = TruePixel(image, 8, 1);
      EXPECT_EQ(other[0] + other[1] + other[2], 0);
    }
  }
}

TEST(TileImageConvert, PalettedThroughColourPalette) {
  TileImage image;
  ASSERT_TRUE(image.Create(5, 4, 8));
  // The expected colours are read from this copy, as the image's own palette need not outlive the
  // conversion.
  const std::vector<RgbQuad> palette = ColourPalette(256);
  SetPalette(image, palette);
  for (int32_t y = 0; y < 4; ++y) {
    // Gives all twenty pixels different indexes, from 0 at (0, 0) to 52 at (4, 3), so a pixel that
    // moved would take another colour.
    for (int32_t x = 0; x < 5; ++x) SetRaw(image, x, y, static_cast<uint32_t>(x + 16 * y));
  }

  image.ConvertToTrueColor(24);

  ASSERT_EQ(image.ColorBits(), 24);
  for (int32_t y = 0; y < 4; ++y) {
    for (int32_t x = 0; x < 5; ++x) {
      SCOPED_TRACE(::testing::Message() << "(" << x << ", " << y << ")");
      const RgbQuad& want = palette[static_cast<size_t>(x + 16 * y)];
      const uint8_t* p = TruePixel(image, x, y);
      EXPECT_EQ(p[0], want.rgbBlue);
      EXPECT_EQ(p[1], want.rgbGreen);
      EXPECT_EQ(p[2], want.rgbRed);
    }
  }
}

// One 16-bit pixel and the three 8-bit levels it must expand to. A tolerance of 0 makes the
// comparison exact, as the ends of the range must map to exactly 0 and 255.
struct WordCase {
  const char* name;
  uint32_t compression;
  ChannelMasks masks;
  uint16_t word;
  uint8_t blue, green, red;
  int tolerance;  // mid-range levels may round either way
};
void PrintTo(const WordCase& c, std::ostream* os) { *os << c.name; }

class TileImageConvert16 : public ::testing::TestWithParam<WordCase> {};

TEST_P(TileImageConvert16, ExpandsChannels) {
  const WordCase& c = GetParam();
  for (int target : {24, 32}) {
    SCOPED_TRACE(::testing::Message() << "to " << target);
    TileImage image;
    ASSERT_TRUE(image.Create(Record(3, 2, 16, c.compression, c.masks)));
    // The other pixels stay at zero, and the one above this is checked for black below.
    SetRaw(image, 1, 1, c.word);

    image.ConvertToTrueColor(target);

    ASSERT_EQ(image.ColorBits(), target);
    EXPECT_EQ(image.Header().biCompression, BI_RGB);
    const uint8_t* p = TruePixel(image, 1, 1);
    EXPECT_NEAR(p[0], c.blue, c.tolerance);
    EXPECT_NEAR(p[1], c.green, c.tolerance);
    EXPECT_NEAR(p[2], c.red, c.tolerance);
    if (target == 32) {
      EXPECT_EQ(p[3], 255);
    }
    const uint8_t* black = TruePixel(image, 1, 0);
    EXPECT_EQ(black[0] + black[1] + black[2], 0);
  }
}

// Full scale must reach 255: shifting a 5-bit 31 left by three would give only 248. In between,
// the level is the value times 255 over the channel's maximum, so in Middle555 red 16 gives 131.6,
// green 8 gives 65.8 and blue 1 gives 8.2. In Middle565 green has six bits, and 32 * 255 / 63 is
// 129.5, which the tolerance of 1 lets round either way. Bit 15 belongs to no 5-5-5 channel and
// must be ignored.
INSTANTIATE_TEST_SUITE_P(
    , TileImageConvert16,
    ::testing::Values(WordCase{"Red555", BI_BITFIELDS, kMasks555, 0x7C00, 0, 0, 255, 0},
                      WordCase{"Green555", BI_BITFIELDS, kMasks555, 0x03E0, 0, 255, 0, 0},
                      WordCase{"Blue555", BI_BITFIELDS, kMasks555, 0x001F, 255, 0, 0, 0},
                      WordCase{"White555", BI_BITFIELDS, kMasks555, 0x7FFF, 255, 255, 255, 0},
                      WordCase{"TopBitOutside555", BI_BITFIELDS, kMasks555, 0x8000, 0, 0, 0, 0},
                      // Red 16, green 8, blue 1 of 31.
                      WordCase{"Middle555", BI_BITFIELDS, kMasks555, 0x4101, 8, 66, 132, 1},
                      WordCase{"Red565", BI_BITFIELDS, kMasks565, 0xF800, 0, 0, 255, 0},
                      WordCase{"Green565", BI_BITFIELDS, kMasks565, 0x07E0, 0, 255, 0, 0},
                      WordCase{"Blue565", BI_BITFIELDS, kMasks565, 0x001F, 255, 0, 0, 0},
                      // Red 16 of 31, green 32 of 63, blue 8 of 31.
                      WordCase{"Middle565", BI_BITFIELDS, kMasks565, 0x8408, 66, 130, 132, 1},
                      // A plain 16-bit record means 5-5-5: under 5-6-5 this would not be red.
                      WordCase{"RedDefaultMasks", BI_RGB, kNoMasks, 0x7C00, 0, 0, 255, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Widths cover every remainder of four pixels and a row padded to four bytes; the large one is a
// block the allocator keeps in its own mapping, so growing it moves pages rather than bytes.
TEST(TileImageConvert, From24To32AddsOpaqueAlpha) {
  for (const auto& [width, height] :
       {std::pair{1, 1}, {2, 3}, {3, 2}, {4, 3}, {5, 3}, {8, 2}, {13, 4}, {701, 300}}) {
    SCOPED_TRACE(::testing::Message() << width << " x " << height);
    const TileImage source = MakePicture(width, height, 1);
    // The conversion runs on a copy, so the source keeps the 24-bit pixels to compare with.
    TileImage image = source;

    image.ConvertToTrueColor(32);

    ASSERT_EQ(image.ColorBits(), 32);
    ASSERT_EQ(image.Width(), width);
    ASSERT_EQ(image.Height(), height);
    // Four bytes per pixel need no padding, whereas most of these widths have some at 24 bits.
    // Pixels therefore shift by a different amount in each row.
    ASSERT_EQ(image.Stride(), 4 * width);
    int wrong = 0;
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        const uint8_t* want = TruePixel(source, x, y);
        const uint8_t* p = TruePixel(image, x, y);
        if (p[0] != want[0] || p[1] != want[1] || p[2] != want[2] || p[3] != 255) {
          // Reports the first three wrong pixels and just counts the rest; the largest picture has
          // 210300 of them.
          if (++wrong <= 3) ADD_FAILURE() << "pixel (" << x << ", " << y << ")";
        }
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

TEST(TileImageConvert, From32To24KeepsColours) {
  TileImage image;
  ASSERT_TRUE(image.Create(5, 3, 32));
  for (int32_t y = 0; y < 3; ++y) {
    // Red is x, green is y, blue is 99 and the fourth byte is 0x4D. As that byte equals none of
    // the colours, one read a byte off would show.
    for (int32_t x = 0; x < 5; ++x) SetRaw(image, x, y, 0x4D000000u | (x << 16) | (y << 8) | 99);
  }

  image.ConvertToTrueColor(24);

  ASSERT_EQ(image.ColorBits(), 24);
  // Five pixels take 15 bytes, padded to 16.
  EXPECT_EQ(image.Stride(), 16);
  for (int32_t y = 0; y < 3; ++y) {
    for (int32_t x = 0; x < 5; ++x) {
      SCOPED_TRACE(::testing::Message() << "(" << x << ", " << y << ")");
      const uint8_t* p = TruePixel(image, x, y);
      EXPECT_EQ(p[0], 99);
      EXPECT_EQ(p[1], y);
      EXPECT_EQ(p[2], x);
    }
  }
}

TEST(TileImageConvert, LeavesImageAloneWhenNothingToDo) {
  // Covers targets other than 24 and 32, a target equal to the present depth, and images with no
  // pixels to convert.
  struct Row {
    const char* name;
    uint16_t bits;  // 0: an empty image
    int target;
  };
  for (const Row& row : {Row{"24To16", 24, 16}, Row{"24To8", 24, 8}, Row{"24To0", 24, 0},
                         Row{"8To16", 8, 16}, Row{"24To24", 24, 24}, Row{"32To32", 32, 32},
                         Row{"EmptyTo24", 0, 24}, Row{"EmptyTo32", 0, 32}}) {
    SCOPED_TRACE(row.name);
    TileImage image;
    if (row.bits != 0) {
      ASSERT_TRUE(image.Create(3, 2, row.bits));
      // Fills the padding too, so a rewrite of the block that dropped it would be noticed.
      for (size_t i = 0; i < image.BlockSize(); ++i) image.Bits()[i] = static_cast<uint8_t>(i + 1);
    }
    const Snapshot before(image);

    image.ConvertToTrueColor(row.target);

    ExpectUnchanged(before, image);
  }
}

// --- Invert ---

TEST(TileImageInvert, NegatesTrueColourPixel) {
  TileImage image;
  ASSERT_TRUE(image.Create(2, 2, 24));
  // Blue 10, green 20 and red 30 must become 245, 235 and 225, each 255 minus the old value.
  SetRaw(image, 1, 0, 30 * 65536 + 20 * 256 + 10);
  // Confirms the starting pixel first, so that a failure below points at Invert.
  ASSERT_EQ(image.PixelValue(1, 0), 30u * 65536 + 20 * 256 + 10);

  image.Invert();

  const uint8_t* p = TruePixel(image, 1, 0);
  EXPECT_EQ(p[0], 245);
  EXPECT_EQ(p[1], 235);
  EXPECT_EQ(p[2], 225);
}

TEST(TileImageInvert, KeepsAlphaAndRowPadding) {
  for (uint16_t bits : {24, 32}) {
    SCOPED_TRACE(::testing::Message() << bits << " bits");
    TileImage image;
    // Width 3 at 24 bits leaves 3 bytes of padding per row.
    ASSERT_TRUE(image.Create(3, 2, bits));
    for (size_t i = 0; i < image.BlockSize(); ++i) image.Bits()[i] = static_cast<uint8_t>(i * 7);
    const std::vector<uint8_t> before = Block(image);
    // The colour bytes at the start of a row: 9 of a 12-byte stride at 24 bits. At 32 bits all 12
    // are pixel bytes, but each fourth one is alpha.
    const size_t pixelBytes = 3u * (bits / 8);

    image.Invert();

    for (size_t i = 0; i < before.size(); ++i) {
      const size_t inRow = i % static_cast<size_t>(image.Stride());
      // Padding, and alpha at 32 bits, must keep its old value; every other byte must be negated.
      const bool colour = inRow < pixelBytes && !(bits == 32 && inRow % 4 == 3);
      EXPECT_EQ(image.Bits()[i], colour ? 255 - before[i] : before[i]) << "byte " << i;
    }
  }
}

TEST(TileImageInvert, LeavesOtherDepthsAlone) {
  // The block is filled with varied bytes, and the snapshot also covers palette and masks, so
  // negating the palette instead of the pixels would count as a change.
  for (uint16_t bits : {1, 4, 8, 16}) {
    SCOPED_TRACE(::testing::Message() << bits << " bits");
    TileImage image;
    ASSERT_TRUE(image.Create(5, 2, bits));
    for (size_t i = 0; i < image.BlockSize(); ++i) image.Bits()[i] = static_cast<uint8_t>(i * 13);
    const Snapshot before(image);

    image.Invert();

    ExpectUnchanged(before, image);
  }
}

// --- Copy and move ---

TEST(TileImageAssign, EmptySourceLeavesTarget) {
  TileImage target;
  // A 16-bit target with 5-6-5 masks has a format of its own to lose, not just pixels.
  ASSERT_TRUE(target.Create(Record(3, 2, 16, BI_BITFIELDS, kMasks565)));
  for (size_t i = 0; i < target.BlockSize(); ++i) target.Bits()[i] = static_cast<uint8_t>(i + 5);
  const Snapshot before(target);
  const TileImage empty;

  // Assigning an empty image does nothing: it doesn't clear the target.
  target = empty;

  ExpectUnchanged(before, target);
}

TEST(TileImageAssign, SelfAssignmentKeepsPicture) {
  TileImage image = MakePicture(4, 3, 2);
  const Snapshot before(image);
  // Assigning through a reference avoids the warning that some compilers give for a plain
  // self-assignment.
  TileImage& alias = image;

  // An assignment that released its own block before copying would lose the pixels here.
  image = alias;

  ExpectUnchanged(before, image);
}

TEST(TileImageAssign, CopiesDeeplyWithFormatAndPalette) {
  struct Row {
    const char* name;
    FormatRecord record;
  };
  const Row rows[] = {{"Bits24", Record(5, 3, 24)},
                      {"Bits16Masks565", Record(4, 3, 16, BI_BITFIELDS, kMasks565)},
                      {"Bits8ColourPalette", Record(6, 2, 8)},
                      {"Bits1ColourPalette", Record(17, 2, 1)}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TileImage source;
    ASSERT_TRUE(source.Create(row.record));
    if (row.record.header.biBitCount <= 8) {
      // The palette has 2, 16 or 256 entries to match the depth, and its colours tell a copied
      // palette from the grey one that Create makes.
      SetPalette(source, ColourPalette(1 << row.record.header.biBitCount));
    }
    for (size_t i = 0; i < source.BlockSize(); ++i) source.Bits()[i] = static_cast<uint8_t>(i + 1);
    const Snapshot original(source);
    // The target's own format differs from every source's.
    TileImage assigned;
    // The target already owns a larger 32-bit picture, so the assignment has to replace format,
    // palette and block alike.
    ASSERT_TRUE(assigned.Create(7, 7, 32));

    assigned = source;
    const TileImage constructed(source);
    // Wiping the source after both copies shows that they own their pixels; a shared block would
    // now read as zeros.
    std::memset(source.Bits(), 0, source.BlockSize());

    ExpectUnchanged(original, assigned);
    ExpectUnchanged(original, constructed);
    EXPECT_EQ(assigned.Stride(), source.Stride());
  }
}

TEST(TileImageAssign, MoveEmptiesSource) {
  TileImage source = MakePicture(4, 3, 6);
  const Snapshot original(source);

  // Reading source after the move is deliberate: the class must leave it as an empty image, not
  // merely in some unspecified state.
  TileImage constructed(std::move(source));
  EXPECT_FALSE(source.IsValid());
  EXPECT_EQ(source.Width(), 0);
  EXPECT_EQ(source.Height(), 0);
  ExpectUnchanged(original, constructed);

  TileImage assigned;
  ASSERT_TRUE(assigned.Create(2, 2, 8));
  // The target starts with an 8-bit picture and its palette. The snapshot of a 24-bit picture then
  // also checks that no old palette is left behind.
  assigned = std::move(constructed);
  EXPECT_FALSE(constructed.IsValid());
  EXPECT_EQ(constructed.Width(), 0);
  EXPECT_EQ(constructed.Height(), 0);
  ExpectUnchanged(original, assigned);
}

// --- Format and palette ---

TEST(TileImageFormatInfo, DescribesAndRecreatesTheFormat) {
  struct Row {
    const char* name;
    FormatRecord record;
  };
  const Row rows[] = {{"Bits1", Record(9, 2, 1)},
                      {"Bits4", Record(9, 2, 4)},
                      {"Bits8", Record(9, 2, 8)},
                      {"Bits16Rgb", Record(9, 2, 16)},
                      {"Bits16Masks565", Record(9, 2, 16, BI_BITFIELDS, kMasks565)},
                      {"Bits24", Record(9, 2, 24)},
                      {"Bits32", Record(9, 2, 32)}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FormatRecord record = row.record;
    // A non-default resolution, so the header comparisons show whether it survives the round trip.
    record.header.biXPelsPerMeter = 3780;
    TileImage image;
    ASSERT_TRUE(image.Create(record));
    const bool paletted = record.header.biBitCount <= 8;
    // With a coloured palette in place, FormatInfo can't pass by returning the default grey one.
    if (paletted) SetPalette(image, ColourPalette(1 << record.header.biBitCount));

    const FormatRecord info = image.FormatInfo();
    EXPECT_TRUE(info.header == image.Header());
    // The record carries a palette up to 8 bits. At the greater depths it must have none, and its
    // masks must match the image's.
    if (paletted) {
      EXPECT_TRUE(info.palette == image.Palette());
    } else {
      EXPECT_EQ(info.masks, image.Masks());
      EXPECT_TRUE(info.palette.empty());
    }

    // The description alone must be enough to make an image of the same format. Header, masks and
    // stride are compared, but not palette or pixels.
    TileImage again;
    ASSERT_TRUE(again.Create(info));
    EXPECT_TRUE(again.Header() == image.Header());
    EXPECT_EQ(again.Masks(), image.Masks());
    EXPECT_EQ(again.Stride(), image.Stride());
  }
}

TEST(TileImageCopyPalette, OnlyBetweenValidImagesOfSameSmallDepth) {
  // A copy needs two valid images of one depth, 1, 4 or 8 bits. The refused rows break one
  // condition or another: unequal depths in both directions, an empty image on either side, or a
  // source without a palette.
  struct Row {
    const char* name;
    uint16_t targetBits;  // 0: an empty image
    uint16_t sourceBits;
    bool copied;
  };
  const Row rows[] = {{"Same8", 8, 8, true},        {"Same4", 4, 4, true},
                      {"Same1", 1, 1, true},        {"Bits8From4", 8, 4, false},
                      {"Bits4From8", 4, 8, false},  {"EmptySource", 8, 0, false},
                      {"EmptyTarget", 0, 8, false}, {"Bits8From24", 8, 24, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TileImage source;
    if (row.sourceBits != 0) {
      ASSERT_TRUE(source.Create(2, 2, row.sourceBits));
      // Coloured, so a copy is visible against the target's grey palette.
      if (row.sourceBits <= 8) SetPalette(source, ColourPalette(1 << row.sourceBits));
    }
    TileImage target;
    if (row.targetBits != 0) {
      ASSERT_TRUE(target.Create(3, 3, row.targetBits));
    }
    const Snapshot before(target);

    target.CopyPaletteFrom(source);

    if (row.copied) {
      EXPECT_TRUE(target.Palette() == source.Palette());
      // Only the colours may change; the indexes in the block stay.
      EXPECT_EQ(Block(target), before.block);
    } else {
      ExpectUnchanged(before, target);
    }
  }
}

TEST(TileImageDestroy, LeavesEmptyImage) {
  TileImage image = MakePicture(4, 3);

  // Afterwards the getters must still be callable and report zeros, just as on an image that was
  // never created.
  image.Destroy();

  EXPECT_FALSE(image.IsValid());
  EXPECT_EQ(image.Width(), 0);
  EXPECT_EQ(image.Height(), 0);
  EXPECT_EQ(image.ColorBits(), 0);
}

// --- Draw ---

TEST(TileImageDraw, EmptyImageDrawsNothing) {
  RecordingDC dc;
  TileImage image;
  // Drawing an empty image must not reach the device context at all.
  image.Draw(dc, Rect{0, 0, 4, 4}, Rect{0, 0, 4, 4});
  EXPECT_TRUE(dc.calls.empty());
}

TEST(TileImageDraw, HandsOverRectsHeaderAndPixels) {
  RecordingDC dc;
  const TileImage image = MakePicture(5, 3, 4);
  // The two rectangles differ in every coordinate, so a swapped pair would show.
  const Rect dst{10, 20, 20, 26};
  const Rect src{1, 0, 5, 3};

  image.Draw(dc, dst, src);

  ASSERT_EQ(dc.calls.size(), 1u);
  EXPECT_EQ(dc.calls[0].dst, dst);
  EXPECT_EQ(dc.calls[0].src, src);
  EXPECT_TRUE(dc.calls[0].header == image.Header());
  // The whole block goes over, row padding included, even though src asks for part of the picture.
  EXPECT_EQ(dc.calls[0].bits, Block(image));
}

// --- LoadFromFile ---

TEST(TileImageLoad, DecodesJpegByExtension) {
  TempDir dir;
  // The high quality keeps the compression loss low enough for the tight limit below.
  const std::vector<uint8_t> jpeg = EncodeJpeg(45, 29, 3, 95);
  const TileImage original = MakePicture(45, 29, 3);
  // The extension counts in either spelling and in any mix of cases.
  for (const char* name : {"a.jpg", "b.JPG", "c.jpeg", "d.JpEg"}) {
    SCOPED_TRACE(name);
    WriteFile(dir / name, jpeg);
    TileImage image;
    // Starts from an 8-bit image with a palette, so the check for an empty palette below shows
    // that loading dropped it.
    ASSERT_TRUE(image.Create(2, 2, 8));

    ASSERT_TRUE(image.LoadFromFile(dir / name));

    ASSERT_EQ(image.ColorBits(), 24);
    ASSERT_EQ(image.Width(), 45);
    ASSERT_EQ(image.Height(), 29);
    EXPECT_TRUE(image.Palette().empty());
    // Lossy: close on average, and far closer than the picture upside down would be.
    EXPECT_LT(MeanAbsError(image, original), 2.0);
  }
}

TEST(TileImageLoad, GreyJpegDecodesToEqualChannels) {
  TempDir dir;
  WriteFile(dir / "grey.jpg", EncodeJpeg(24, 16, 5, 95, /*grey=*/true));
  const TileImage original = MakePicture(24, 16, 5);
  TileImage image;

  ASSERT_TRUE(image.LoadFromFile(dir / "grey.jpg"));

  ASSERT_EQ(image.ColorBits(), 24);
  ASSERT_EQ(image.Width(), 24);
  ASSERT_EQ(image.Height(), 16);
  double error = 0;
  for (int32_t y = 0; y < 16; ++y) {
    for (int32_t x = 0; x < 24; ++x) {
      const uint8_t* p = TruePixel(image, x, y);
      // A grey stream has one component, which must be spread over all three channels. The fatal
      // assertions stop at the first pixel where it isn't.
      ASSERT_EQ(p[0], p[1]) << "(" << x << ", " << y << ")";
      ASSERT_EQ(p[1], p[2]) << "(" << x << ", " << y << ")";
      const uint8_t* s = TruePixel(original, x, y);
      // These are the JFIF weights for blue, green and red. Pixel (0, 0) has blue 5, green 10 and
      // red 0, so its luma is 0.57 + 5.87 = 6.44.
      const double luma = 0.114 * s[0] + 0.587 * s[1] + 0.299 * s[2];
      error += std::abs(p[0] - luma);
    }
  }
  EXPECT_LT(error / (24 * 16), 2.0);
}

TEST(TileImageLoad, CutEntropyDataStillDecodes) {
  TempDir dir;
  std::vector<uint8_t> jpeg = EncodeJpeg(64, 48, 2, 95);
  const size_t sos = FindJpegSegment(jpeg, 0xDA);
  ASSERT_NE(sos, std::string::npos);
  // Steps over the marker's two bytes and then the scan header, whose big-endian length includes
  // itself. What follows is the compressed data.
  const size_t entropy = sos + 2 + (size_t{jpeg[sos + 2]} << 8 | jpeg[sos + 3]);
  // The last two bytes are the end marker, so this makes sure that there is data to cut.
  ASSERT_LT(entropy, jpeg.size() - 2);
  // Keeps half the compressed data and drops the end marker. With data from 600 in a stream of
  // 1602 bytes, 1100 bytes would stay.
  jpeg.resize(entropy + (jpeg.size() - 2 - entropy) / 2);
  WriteFile(dir / "cut.jpg", jpeg);
  const TileImage original = MakePicture(64, 48, 2);
  TileImage image;

  // A stream with a whole header and part of its data counts as a success, unlike one broken off
  // inside its header.
  ASSERT_TRUE(image.LoadFromFile(dir / "cut.jpg"));

  ASSERT_EQ(image.ColorBits(), 24);
  ASSERT_EQ(image.Width(), 64);
  ASSERT_EQ(image.Height(), 48);
  // The top rows come before the cut.
  double error = 0;
  // Only row 0 is compared, as the rows past the cut have no data to be decoded from.
  for (int32_t x = 0; x < 64; ++x) {
    for (int c = 0; c < 3; ++c) {
      error += std::abs(TruePixel(image, x, 0)[c] - TruePixel(original, x, 0)[c]);
    }
  }
  EXPECT_LT(error / (64 * 3), 3.0);
}

struct LoadFailure {
  const char* name;
  // Makes the file (or not) in dir and returns the path to load.
  std::function<std::string(const TempDir& dir)> make;
};
void PrintTo(const LoadFailure& c, std::ostream* os) { *os << c.name; }

class TileImageLoadFailure : public ::testing::TestWithParam<LoadFailure> {};

TEST_P(TileImageLoadFailure, ReturnsFalseAndKeepsThePicture) {
  TempDir dir;
  // The temporary folder must outlive the load, so dir is declared first and the path is made
  // inside it.
  const std::string path = GetParam().make(dir);
  TileImage image = MakePicture(5, 3, 9);
  // Loading must leave the old picture whole when it fails, even if the failure comes after part
  // of the file has been read.
  const Snapshot before(image);

  EXPECT_FALSE(image.LoadFromFile(path));

  ExpectUnchanged(before, image);
}

// Returns the path it wrote, so a table row can make its file and name it in a single expression.
std::string Write(const TempDir& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
  WriteFile(dir / name, bytes);
  return dir / name;
}

// The rows with a wrong extension, or none, hold a valid JPEG, so they can fail only because of
// the name. The others are named .jpg and fail because of what is there, or because nothing is.
INSTANTIATE_TEST_SUITE_P(
    , TileImageLoadFailure,
    ::testing::Values(
        LoadFailure{"MissingFile", [](const TempDir& dir) { return dir / "missing.jpg"; }},
        LoadFailure{"DirectoryNamedJpg",
                    [](const TempDir& dir) {
                      // The name has the right extension, but there is no file content behind it.
                      std::filesystem::create_directory(dir / "x.jpg");
                      return dir / "x.jpg";
                    }},
        LoadFailure{"PngExtension",
                    [](const TempDir& dir) { return Write(dir, "a.png", EncodeJpeg(8, 8)); }},
        LoadFailure{"TxtExtension",
                    [](const TempDir& dir) { return Write(dir, "a.txt", EncodeJpeg(8, 8)); }},
        LoadFailure{"NoExtension",
                    [](const TempDir& dir) { return Write(dir, "jpg", EncodeJpeg(8, 8)); }},
        LoadFailure{"Garbage",
                    [](const TempDir& dir) {
                      std::vector<uint8_t> bytes(300);
                      for (size_t i = 0; i < bytes.size(); ++i) {
                        // A fixed pattern, the same on each run. It begins with 11, so it has no
                        // JPEG start marker.
                        bytes[i] = static_cast<uint8_t>(i * 37 + 11);
                      }
                      return Write(dir, "g.jpg", bytes);
                    }},
        LoadFailure{"EmptyFile", [](const TempDir& dir) { return Write(dir, "e.jpg", {}); }},
        LoadFailure{"TruncatedTo10Bytes",
                    [](const TempDir& dir) {
                      std::vector<uint8_t> bytes = EncodeJpeg(16, 16);
                      // Ends inside the first segment: the JFIF header alone runs to byte 20.
                      bytes.resize(10);
                      return Write(dir, "t.jpg", bytes);
                    }},
        LoadFailure{"MarkersOnly",
                    [](const TempDir& dir) {
                      // A start marker and the marker of a JFIF segment, with nothing after it,
                      // not even a length.
                      return Write(dir, "m.jpg", {0xFF, 0xD8, 0xFF, 0xE0});
                    }},
        // 60000 x 60000 x 3 bytes: refused from the header alone.
        LoadFailure{"Declares60000Square",
                    [](const TempDir& dir) {
                      std::vector<uint8_t> bytes = EncodeJpeg(16, 16);
                      // 0xC0 is the baseline frame header, which declares the picture's size.
                      const size_t sof = FindJpegSegment(bytes, 0xC0);
                      EXPECT_NE(sof, std::string::npos);
                      // An ASSERT can't be used in a function that returns a value, so the failure
                      // is recorded above and the function leaves by hand. Indexing from npos
                      // would write outside the vector.
                      if (sof == std::string::npos) return std::string();
                      // Marker, length, precision, then height and width, big-endian.
                      for (size_t at : {sof + 5, sof + 7}) {
                        // 60000 is 0xEA60, so 0xEA goes first and 0x60 second. The height sits 5
                        // bytes after the marker's start, past two bytes of marker, two of length
                        // and one of precision, and the width follows it.
                        bytes[at] = 60000 >> 8;
                        bytes[at + 1] = 60000 & 0xFF;
                      }
                      // The patched header must still parse, or the row would test nothing.
                      tjhandle tj = tjInitDecompress();
                      int width = 0, height = 0, subsampling = 0, colorspace = 0;
                      EXPECT_EQ(tjDecompressHeader3(tj, bytes.data(), bytes.size(), &width, &height,
                                                    &subsampling, &colorspace),
                                0);
                      // The handle is released before the sizes are checked; width and height are
                      // plain copies and stay valid.
                      tjDestroy(tj);
                      EXPECT_EQ(width, 60000);
                      EXPECT_EQ(height, 60000);
                      return Write(dir, "huge.jpg", bytes);
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tilvex::test
