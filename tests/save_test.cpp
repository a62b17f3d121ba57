/*
 * Saves small made-up pictures through SavePicture, reads the files back with separate oracle
 * readers, and compares size, depth, colours and layout with what was drawn. MakeSource draws a
 * picture together with the RGB triplets it should show, a FormatCase says how close a format must
 * come, and Compare measures the difference. The later tests inject file-system errors or set up
 * links, modes and owners, then look at the old file and the folder listing to see what a save
 * changed. SaveTest gives each test a folder of its own and clears injected faults afterwards.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "oracles/picture_readers.h"
#include "output/image_property_set.h"
#include "output/save_picture.h"
#include "platform/fault.h"
#include "platform/fs.h"
#include "test_support.h"

namespace tilvex::test {
namespace {

// ---------------------------------------------------------------------------------------------
// Pictures made for the tests, with the colours each pixel is meant to show.

constexpr int32_t kWidth = 61;  // odd, so that every depth has row padding
constexpr int32_t kHeight = 47;

// Pure 5-6-5 colours: each widens to 0 or 255 per channel whatever the rounding.
struct Pure565 {
  uint16_t value;
  std::array<uint8_t, 3> rgb;
};
constexpr std::array<Pure565, 5> kPure565{{{0x0000, {0, 0, 0}},
                                           {0xFFFF, {255, 255, 255}},
                                           {0xF800, {255, 0, 0}},
                                           {0x07E0, {0, 255, 0}},
                                           {0x001F, {0, 0, 255}}}};

// Row y (from the top) found from the bottom-up layout itself.
uint8_t* RowStart(TileImage& image, int32_t y) {
  // Row 0, the top one, is the last in the block: with 47 rows it begins 46 strides in, and row 46
  // begins at offset 0. y must be within the height, since nothing here checks it.
  return image.Bits() + static_cast<size_t>(image.Height() - 1 - y) * image.Stride();
}
const uint8_t* RowStart(const TileImage& image, int32_t y) {
  return image.Bits() + static_cast<size_t>(image.Height() - 1 - y) * image.Stride();
}

// One-bit pixels run from the highest bit down: x = 10 is mask 0x20 in byte 1. Four-bit pixels put
// even x in the high half of the byte. Both are ORed in, so the block must start zeroed and a
// pixel may be set just once; the 8-bit case overwrites.
void SetIndex(TileImage& image, int32_t x, int32_t y, unsigned index) {
  uint8_t* row = RowStart(image, y);
  switch (image.ColorBits()) {
    case 1:
      if (index != 0) row[x / 8] = static_cast<uint8_t>(row[x / 8] | (0x80 >> (x % 8)));
      break;
    case 4:
      row[x / 2] = static_cast<uint8_t>(row[x / 2] | (x % 2 == 0 ? index << 4 : index));
      break;
    default:
      row[x] = static_cast<uint8_t>(index);
      break;
  }
}

// A picture at any depth together with the red, green, blue triplets it shows, top row first.
// True colour is a smooth gradient running differently in each channel, so that a swapped
// channel or a flipped picture shows at once; palette pictures run diagonally through the grey
// palette; 16-bit ones are blocks of pure colours.
struct Source {
  TileImage image;
  std::vector<uint8_t> rgb;
};

// Only a 16-bit picture uses masks. Its pixel values are 5-6-5 ones whatever the masks, so rgb
// describes the picture for kMasks565 alone; a caller passing other masks, as SaveBmp does with
// kMasks555, has to compare the raw block instead.
Source MakeSource(uint16_t bits, ChannelMasks masks = kMasks565) {
  Source s;
  FormatRecord record;
  record.header.biWidth = kWidth;
  record.header.biHeight = kHeight;
  record.header.biBitCount = bits;
  if (bits == 16) {
    record.header.biCompression = BI_BITFIELDS;
    record.masks = masks;
  }
  // An exception rather than ASSERT_TRUE, because GoogleTest's fatal assertions work only in
  // functions that return void.
  if (!s.image.Create(record)) throw std::runtime_error("Create failed");
  s.rgb.resize(static_cast<size_t>(kWidth) * kHeight * 3);
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      uint8_t* rgb = &s.rgb[(static_cast<size_t>(y) * kWidth + x) * 3];
      if (bits <= 8) {
        const unsigned colours = 1u << bits;
        // x + y runs from 0 to 106 and the divisor is 107, so the index stays below colours. With
        // 16 colours the far corner gives 106 * 16 / 107 = 15; with 2, the change from index 0 to
        // 1 comes at x + y = 54.
        const unsigned index = static_cast<unsigned>(x + y) * colours / (kWidth + kHeight - 1);
        SetIndex(s.image, x, y, index);
        const RgbQuad& c = s.image.Palette()[index];
        rgb[0] = c.rgbRed;
        rgb[1] = c.rgbGreen;
        rgb[2] = c.rgbBlue;
      } else if (bits == 16) {
        // Squares of 16 by 16 pixels, one colour further on to the right and three further on
        // downwards, modulo five. At x = 40, y = 20 that is 2 + 3 = 5, so black again. The edges
        // fall on JPEG's 8 by 8 block boundaries, so no block mixes two colours.
        const Pure565& c = kPure565[static_cast<size_t>(x / 16 + 3 * (y / 16)) % kPure565.size()];
        uint8_t* p = RowStart(s.image, y) + 2 * x;
        p[0] = static_cast<uint8_t>(c.value);
        p[1] = static_cast<uint8_t>(c.value >> 8);
        std::copy(c.rgb.begin(), c.rgb.end(), rgb);
      } else {
        // The factors keep each channel within a byte: red falls from 255 to 43, green rises to
        // 230 and blue to 240, so no channel wraps round and the gradient has no jump.
        rgb[0] = static_cast<uint8_t>(255 - 2 * (x + y));
        rgb[1] = static_cast<uint8_t>(5 * y);
        rgb[2] = static_cast<uint8_t>(4 * x);
        uint8_t* p = RowStart(s.image, y) + static_cast<size_t>(x) * (bits / 8);
        p[0] = rgb[2];
        p[1] = rgb[1];
        p[2] = rgb[0];
        // The fourth byte goes up to 226 and has no place in rgb. Because it varies, the raw
        // comparisons in SaveBmp and SaveTga notice if a writer drops or replaces it.
        if (bits == 32) p[3] = static_cast<uint8_t>(x * 3 + y);
      }
    }
  }
  return s;
}

std::vector<uint8_t> Block(const TileImage& image) {
  return {image.Bits(), image.Bits() + image.BlockSize()};
}

// Names in a folder and below it, sorted.
std::vector<std::string> ListFolder(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    names.push_back(entry.path().lexically_relative(folder).string());
  }
  // Directory iteration has no set order, and the tests compare the whole list or index into it.
  std::sort(names.begin(), names.end());
  return names;
}

// ---------------------------------------------------------------------------------------------
// Readers: the oracles' own, apart from the program's writers, each giving the picture as the
// file describes it.

using oracle::ParseBmp;
using oracle::ParseTga;
using ReadBack = oracle::ReadBack;

std::optional<ReadBack> ReadPng(const std::string& path) { return oracle::ReadPng(ReadFile(path)); }
std::optional<ReadBack> ReadBmp(const std::string& path) { return oracle::ReadBmp(ReadFile(path)); }
std::optional<ReadBack> ReadTga(const std::string& path) { return oracle::ReadTga(ReadFile(path)); }
std::optional<ReadBack> ReadJpeg(const std::string& path) {
  return oracle::ReadJpeg(ReadFile(path));
}
using oracle::ReadGif;
using oracle::ReadTiff;

// A palette as a BMP file stores it: blue, green, red, reserved.
std::vector<std::array<uint8_t, 4>> StoredPalette(const std::vector<RgbQuad>& palette) {
  std::vector<std::array<uint8_t, 4>> stored;
  for (const RgbQuad& q : palette)
    stored.push_back({q.rgbBlue, q.rgbGreen, q.rgbRed, q.rgbReserved});
  return stored;
}

// The largest and the mean difference of any channel.
struct Difference {
  int largest = 0;
  double mean = 0;
};

Difference Compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  Difference diff;
  // 256 is more than two bytes can differ, so a picture of the wrong size, or an empty one, fails
  // every tolerance in kFormatCases as well as the exact check.
  if (a.size() != b.size() || a.empty()) return {256, 256};
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const int d = std::abs(a[i] - b[i]);
    diff.largest = std::max(diff.largest, d);
    sum += d;
  }
  diff.mean = sum / static_cast<double>(a.size());
  return diff;
}

class SaveTest : public ::testing::Test {
 protected:
  // Runs even after a fatal assertion, so a fault injected by a test that stopped early does not
  // reach the next test.
  void TearDown() override { ClearFaults(); }

  TempDir dir;
  ImagePropertySet noProperties;
};

// ---------------------------------------------------------------------------------------------
// ImagePropertySet and the JPEG quality it sets

TEST(ImagePropertySetTest, SetAppendsNewTagsAndReplacesInPlace) {
  ImagePropertySet set;
  EXPECT_TRUE(set.Entries().empty());
  set.Set(7, "seven");
  set.Set(SaveQuality, "55");
  set.Set(3, "three");
  set.Set(SaveQuality, "90");

  const std::vector<ImagePropertySet::Entry> expected{
      {7, "seven"}, {SaveQuality, "90"}, {3, "three"}};
  EXPECT_EQ(set.Entries(), expected);
  ASSERT_NE(set.Find(SaveQuality), nullptr);
  EXPECT_EQ(*set.Find(SaveQuality), "90");
  EXPECT_EQ(set.Find(4), nullptr);
}

struct QualityCase {
  const char* name;
  std::optional<const char*> text;  // nothing: the property is not set
  int quality;
};

class ImagePropertyJpegQuality : public ::testing::TestWithParam<QualityCase> {};

TEST_P(ImagePropertyJpegQuality, ReadsTextLikeAtoiAndClamps) {
  ImagePropertySet set;
  if (GetParam().text) set.Set(SaveQuality, *GetParam().text);
  EXPECT_EQ(JpegQuality(set), GetParam().quality);
}

// The exact text "-1" asks for the default of 80, but " -1" is parsed as a number, gives -1 and is
// clamped to 1, as are "-5" and "0". Text with no number counts as 0 and so ends at 1 too. Numbers
// beyond int go to the nearer end of 1 to 100 rather than wrapping.
INSTANTIATE_TEST_SUITE_P(
    ImagePropertyTexts, ImagePropertyJpegQuality,
    ::testing::Values(
        QualityCase{"NotSet", std::nullopt, 80}, QualityCase{"MinusOneMeansDefault", "-1", 80},
        QualityCase{"EmptyMeansDefault", "", 80}, QualityCase{"Plain", "55", 55},
        QualityCase{"NotANumberIsZeroThenOne", "abc", 1}, QualityCase{"AboveHundred", "150", 100},
        QualityCase{"BlanksAndTrailingText", " 42x", 42}, QualityCase{"TabsAndPlusSign", "\t+7", 7},
        QualityCase{"OtherNegative", "-5", 1}, QualityCase{"BlankBeforeMinusOne", " -1", 1},
        QualityCase{"Zero", "0", 1}, QualityCase{"Hundred", "100", 100},
        QualityCase{"FarBeyondInt", "99999999999999999999", 100},
        QualityCase{"FarBelowInt", "-99999999999999999999", 1}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Every format at every depth

struct FormatCase {
  const char* name;
  const char* extension;
  std::optional<ReadBack> (*read)(const std::string&);
  // Bits per pixel the file is to store for a source depth; 0 for "a palette of at most 8".
  int (*bits)(int source);
  // For lossy formats: how far the colours may drift. Lossless ones must match exactly.
  bool lossless;
  // Read only when lossless is false. WritesAPictureThatReadsBack still demands an exact match
  // from a GIF of a palette picture, although GIF is listed as lossy.
  double meanTolerance;
  int largestTolerance;
};

// The lambdas capture nothing, so they convert to the plain function pointers that FormatCase
// holds. TGA maps 1, 4 and 8 bits to 8, 16 to 24, and leaves 24 and 32 as they are.
const FormatCase kFormatCases[] = {
    {"png", "png", ReadPng, [](int) { return 24; }, true, 0, 0},
    {"tif", "tif", ReadTiff, [](int) { return 24; }, true, 0, 0},
    {"bmp", "bmp", ReadBmp, [](int source) { return source; }, true, 0, 0},
    {"tga", "tga", ReadTga, [](int source) { return source <= 8    ? 8
                                                    : source == 16 ? 24
                                                                   : source; },
     true, 0, 0},
    // Palette pictures keep their palette. Other depths go through giflib's median cut, which
    // works with 5 bits per channel and shares its boxes out by pixel count, so a smooth gradient
    // comes back within about 50 at worst. A swapped channel or a flipped picture is off by far
    // more than these tolerances on average.
    {"gif", "gif", ReadGif, [](int source) { return source <= 8 ? source : 0; }, false, 10, 64},
    {"jpg", "jpg", ReadJpeg, [](int) { return 24; }, false, 4, 32},
};

class SaveFormats : public SaveTest,
                    public ::testing::WithParamInterface<std::tuple<FormatCase, uint16_t>> {};

TEST_P(SaveFormats, WritesAPictureThatReadsBack) {
  const auto& [format, depth] = GetParam();
  const Source source = MakeSource(depth);
  const TileImage before = source.image;
  const std::string path = dir / (std::string("result.") + format.extension);

  const std::optional<FileFailure> result = SavePicture(source.image, path, noProperties);
  ASSERT_EQ(result, std::nullopt) << (result ? FailureText(*result) : "");
  // A listing of exactly one name also shows that no temporary file was left beside the result.
  EXPECT_EQ(ListFolder(dir.path()),
            std::vector<std::string>{"result." + std::string(format.extension)});

  const std::optional<ReadBack> read = format.read(path);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->picture.width, kWidth);
  EXPECT_EQ(read->picture.height, kHeight);
  // 0 stands for a palette whose size the writer picks, as for GIF from 16 bits up, so only the
  // upper limit of 8 can be checked.
  if (const int bits = format.bits(depth); bits != 0) {
    EXPECT_EQ(read->bits, bits);
  } else {
    EXPECT_LE(read->bits, 8);
  }
  const Difference diff = Compare(read->picture.rgb, source.rgb);
  if (format.lossless || (format.extension == std::string("gif") && depth <= 8)) {
    EXPECT_EQ(diff.largest, 0);
  } else {
    EXPECT_LE(diff.mean, format.meanTolerance);
    EXPECT_LE(diff.largest, format.largestTolerance);
  }

  // Depths a format cannot take are converted on a copy.
  EXPECT_EQ(source.image.ColorBits(), depth);
  EXPECT_EQ(source.image.Header(), before.Header());
  EXPECT_EQ(source.image.Masks(), before.Masks());
  EXPECT_EQ(Block(source.image), Block(before));
}

INSTANTIATE_TEST_SUITE_P(SaveEveryDepth, SaveFormats,
                         ::testing::Combine(::testing::ValuesIn(kFormatCases),
                                            ::testing::Values<uint16_t>(1, 4, 8, 16, 24, 32)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::to_string(std::get<1>(info.param)) + "bit";
                         });

class SaveRepeat : public SaveTest, public ::testing::WithParamInterface<FormatCase> {};

// The second save replaces an existing file instead of creating one, and must give the same bytes,
// so a writer may not put anything that varies between runs, such as the time, into the file.
TEST_P(SaveRepeat, SameBytesWhenSavedAgainOverTheFile) {
  const Source source = MakeSource(24);
  const std::string path = dir / (std::string("twice.") + GetParam().extension);
  ASSERT_EQ(SavePicture(source.image, path, noProperties), std::nullopt);
  const std::vector<uint8_t> first = ReadFile(path);
  ASSERT_EQ(SavePicture(source.image, path, noProperties), std::nullopt);
  EXPECT_FALSE(first.empty());
  EXPECT_EQ(ReadFile(path), first);
  EXPECT_EQ(ListFolder(dir.path()).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(SaveEachFormat, SaveRepeat, ::testing::ValuesIn(kFormatCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SaveTest, ApplicationPictureRoundTripsExactlyInLosslessFormats) {
  const TileImage picture = MakePicture(130, 77, 5);
  std::vector<uint8_t> rgb;
  for (int32_t y = 0; y < picture.Height(); ++y) {
    for (int32_t x = 0; x < picture.Width(); ++x) {
      // MakePicture's pixels are taken as three bytes, blue first, and turned into red, green,
      // blue here. The check for 24 bits below would fail if BMP or TGA stored another depth.
      const uint8_t* p = RowStart(picture, y) + 3 * x;
      rgb.insert(rgb.end(), {p[2], p[1], p[0]});
    }
  }
  for (const FormatCase& format : kFormatCases) {
    if (!format.lossless) continue;
    SCOPED_TRACE(format.name);
    const std::string path = dir / (std::string("app.") + format.extension);
    ASSERT_EQ(SavePicture(picture, path, noProperties), std::nullopt);
    const std::optional<ReadBack> read = format.read(path);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->picture.width, 130);
    EXPECT_EQ(read->picture.height, 77);
    EXPECT_EQ(read->bits, 24);
    EXPECT_EQ(Compare(read->picture.rgb, rgb).largest, 0);
  }
}

// ---------------------------------------------------------------------------------------------
// JPEG quality, seen in the file's quantization tables

// The IJG luminance table in row order, and the zigzag order tables are stored in.
constexpr std::array<int, 64> kLuminanceBase{
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
// Entry k is the row-order position of the k-th stored value: kZigzag[2] is 8, the first value of
// the second row, which is 12 in kLuminanceBase.
constexpr std::array<int, 64> kZigzag{
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// The luminance table the IJG scaling gives for a quality, in the file's (zigzag) order.
std::vector<int> ScaledLuminance(int quality) {
  // quality must be 1 to 100, since 0 would divide by zero. The integer arithmetic matters:
  // quality 30 gives 5000 / 30 = 166, and base 16 becomes (16 * 166 + 50) / 100 = 27. Quality 80
  // gives scale 40 and turns 16 into 6; quality 100 gives 0, and the clamp lifts each entry to 1.
  const int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
  std::vector<int> table;
  for (int natural : kZigzag) {
    table.push_back(std::clamp((kLuminanceBase[natural] * scale + 50) / 100, 1, 255));
  }
  return table;
}

// Table 0 from the DQT segments before the scan; empty when there is none.
std::vector<int> LuminanceTable(const std::vector<uint8_t>& jpeg) {
  size_t at = 2;
  // Stops at the scan header 0xDA, because the compressed data after it is not made of segments
  // with lengths that could be stepped over.
  while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] != 0xDA) {
    // Big-endian, and it counts its own two bytes but not the marker, so the next segment is at +
    // 2 + length.
    const size_t length = (jpeg[at + 2] << 8) | jpeg[at + 3];
    if (jpeg[at + 1] == 0xDB) {
      // One segment may hold several tables, each a byte for precision and id followed by 64
      // values. An 8-bit table takes 65 bytes, a 16-bit one 129. at() throws on a cut-off file
      // instead of reading past its end.
      for (size_t p = at + 4; p < at + 2 + length;) {
        const int precision = jpeg.at(p) >> 4;
        const int id = jpeg.at(p) & 0x0F;
        ++p;
        std::vector<int> table;
        for (int i = 0; i < 64; ++i) {
          table.push_back(precision == 0 ? jpeg.at(p) : (jpeg.at(p) << 8) | jpeg.at(p + 1));
          p += precision == 0 ? 1 : 2;
        }
        if (id == 0) return table;
      }
    }
    at += 2 + length;
  }
  return {};
}

struct JpegQualityCase {
  const char* name;
  std::optional<const char*> text;
  int quality;
};

class SaveJpegQuality : public SaveTest, public ::testing::WithParamInterface<JpegQualityCase> {};

TEST_P(SaveJpegQuality, QuantizationTableMatchesTheQuality) {
  ImagePropertySet properties;
  if (GetParam().text) properties.Set(SaveQuality, *GetParam().text);
  const std::string path = dir / "quality.jpg";
  ASSERT_EQ(SavePicture(MakeSource(24).image, path, properties), std::nullopt);
  // The table follows from the quality alone, so it shows the number that reached the encoder,
  // with "150" arriving as 100 and no property as 80.
  EXPECT_EQ(LuminanceTable(ReadFile(path)), ScaledLuminance(GetParam().quality));
}

INSTANTIATE_TEST_SUITE_P(SaveQualities, SaveJpegQuality,
                         ::testing::Values(JpegQualityCase{"DefaultIs80", std::nullopt, 80},
                                           JpegQualityCase{"Thirty", "30", 30},
                                           JpegQualityCase{"ClampedTo100", "150", 100}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Choosing the format by the file name

struct MagicCase {
  const char* name;
  const char* file;
  std::vector<uint8_t> magic;
};

class SaveExtensionCase : public SaveTest, public ::testing::WithParamInterface<MagicCase> {};

TEST_P(SaveExtensionCase, AnyCasePicksTheFormat) {
  const std::string path = dir / GetParam().file;
  EXPECT_TRUE(IsWritableExtension(path));
  ASSERT_EQ(SavePicture(MakeSource(24).image, path, noProperties), std::nullopt);
  const std::vector<uint8_t> bytes = ReadFile(path);
  // Fatal, because std::equal below takes its length from magic and would read past the end of a
  // shorter file.
  ASSERT_GE(bytes.size(), GetParam().magic.size());
  EXPECT_TRUE(std::equal(GetParam().magic.begin(), GetParam().magic.end(), bytes.begin()));
}

INSTANTIATE_TEST_SUITE_P(
    SaveNames, SaveExtensionCase,
    ::testing::Values(MagicCase{"UpperJpeg", "result.JPEG", {0xFF, 0xD8, 0xFF}},
                      MagicCase{"MixedJpg", "result.Jpg", {0xFF, 0xD8, 0xFF}},
                      MagicCase{"UpperPng", "result.PNG", {0x89, 'P', 'N', 'G'}},
                      MagicCase{"MixedGif", "result.Gif", {'G', 'I', 'F', '8'}},
                      MagicCase{"UpperBmp", "result.BMP", {'B', 'M'}},
                      MagicCase{"DotsBeforeTheExtension", "my.result.v2.png", {0x89, 'P', 'N'}}),
    [](const auto& info) { return std::string(info.param.name); });

struct UnknownCase {
  const char* name;
  const char* file;
};

class SaveUnknownExtension : public SaveTest, public ::testing::WithParamInterface<UnknownCase> {};

TEST_P(SaveUnknownExtension, WritesNothing) {
  // The folder has to exist for album.png/picture: with it there, the save can be turned down only
  // for the missing extension, not for a missing folder. The dot in the folder's name must not
  // count as one that starts an extension.
  std::filesystem::create_directory(dir.path() / "album.png");
  const std::string path = dir / GetParam().file;
  EXPECT_FALSE(IsWritableExtension(path));
  EXPECT_EQ(SavePicture(MakeSource(24).image, path, noProperties), UnwritableFormat(path));
  EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{"album.png"});
}

INSTANTIATE_TEST_SUITE_P(SaveNames, SaveUnknownExtension,
                         ::testing::Values(UnknownCase{"Text", "result.txt"},
                                           UnknownCase{"Icon", "result.ico"},
                                           UnknownCase{"NoExtension", "noextension"},
                                           UnknownCase{"EndsInDot", "result."},
                                           UnknownCase{"DotOnlyInFolderName", "album.png/picture"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SaveExtensions, EveryListedFormatIsWritable) {
  std::string text(WritableFormatsText());
  for (const char* separator : {", ", " and "}) {
    // Each replacement shortens the text, so the search from the start comes to an end. "bmp and
    // tga" becomes "bmp tga", which leaves one space between names for the split below.
    for (size_t at; (at = text.find(separator)) != std::string::npos;) {
      text.replace(at, std::strlen(separator), " ");
    }
  }
  std::vector<std::string> listed;
  for (size_t start = 0; start < text.size();) {
    const size_t end = std::min(text.find(' ', start), text.size());
    listed.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  EXPECT_EQ(listed,
            (std::vector<std::string>{"jpg", "jpeg", "png", "gif", "tif", "tiff", "bmp", "tga"}));
  for (const std::string& extension : listed) {
    EXPECT_TRUE(IsWritableExtension("picture." + extension)) << extension;
  }
}

TEST_F(SaveTest, EmptyImageOrPathWritesNothing) {
  const Failure noPicture = Failure::Codec(std::string(kNoPicture));
  EXPECT_EQ(SavePicture(TileImage{}, dir / "empty.png", noProperties),
            (FileFailure{FileAction::kWrite, dir / "empty.png", noPicture}));
  // An empty path has no extension, yet the expected failure is the one for no picture, so that
  // check has to come before the choice of format.
  EXPECT_EQ(SavePicture(MakeSource(24).image, "", noProperties),
            (FileFailure{FileAction::kWrite, "", noPicture}));
  EXPECT_TRUE(ListFolder(dir.path()).empty());
}

TEST_F(SaveTest, SaveToFileReportsSuccessAsBool) {
  const TileImage picture = MakeSource(24).image;
  EXPECT_TRUE(picture.SaveToFile(dir / "ok.bmp", noProperties));
  EXPECT_FALSE(picture.SaveToFile(dir / "no.txt", noProperties));
  EXPECT_FALSE(TileImage{}.SaveToFile(dir / "empty.bmp", noProperties));
  EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{"ok.bmp"});
}

// ---------------------------------------------------------------------------------------------
// BMP and TGA layouts

struct DepthCase {
  const char* name;
  uint16_t bits;
  ChannelMasks masks;
};

class SaveBmp : public SaveTest, public ::testing::WithParamInterface<DepthCase> {};

TEST_P(SaveBmp, HeadersPaletteMasksAndRowsAsTheBlock) {
  const Source source = MakeSource(GetParam().bits, GetParam().masks);
  const std::string path = dir / "layout.bmp";
  ASSERT_EQ(SavePicture(source.image, path, noProperties), std::nullopt);
  const std::vector<uint8_t> bytes = ReadFile(path);
  const std::optional<oracle::BmpFile> bmp = ParseBmp(bytes);
  ASSERT_TRUE(bmp.has_value());

  const uint16_t bits = GetParam().bits;
  // Bytes between the headers and the pixels: 4 per palette entry, so 8, 64 or 1024 for 1, 4 or 8
  // bits, and 12 for the three 4-byte masks. At 8 bits the pixels thus start at 14 + 40 + 1024 =
  // 1078.
  const size_t extra = bits <= 8 ? 4u << bits : bits == 16 ? 12 : 0;
  EXPECT_EQ(bmp->fileSize, bytes.size());
  EXPECT_EQ(bmp->offset, 14 + 40 + extra);
  EXPECT_EQ(bmp->infoSize, 40u);
  EXPECT_EQ(bmp->width, kWidth);
  EXPECT_EQ(bmp->height, kHeight);  // positive: bottom row first
  EXPECT_EQ(bmp->planes, 1);
  EXPECT_EQ(bmp->bits, bits);
  EXPECT_EQ(bmp->compression, bits == 16 ? BI_BITFIELDS : BI_RGB);
  if (bits == 16) {
    EXPECT_EQ(bmp->masks, GetParam().masks);
  }
  if (bits <= 8) {
    ASSERT_EQ(bmp->palette.size(), size_t{1} << bits);
    EXPECT_EQ(bmp->palette, StoredPalette(source.image.Palette()));
  }
  // The file's pixel part is the in-memory block unchanged, bottom row first and with its padding,
  // whatever the depth.
  EXPECT_EQ(bmp->block, Block(source.image));
}

INSTANTIATE_TEST_SUITE_P(SaveDepths, SaveBmp,
                         ::testing::Values(DepthCase{"OneBit", 1, {}}, DepthCase{"FourBits", 4, {}},
                                           DepthCase{"EightBits", 8, {}},
                                           DepthCase{"Bits565", 16, kMasks565},
                                           DepthCase{"Bits555", 16, kMasks555},
                                           DepthCase{"TwentyFourBits", 24, {}},
                                           DepthCase{"ThirtyTwoBits", 32, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

struct TgaCase {
  const char* name;
  uint16_t bits;
  uint8_t imageType;
  uint8_t pixelBits;
  uint8_t alphaBits;
};

class SaveTga : public SaveTest, public ::testing::WithParamInterface<TgaCase> {};

TEST_P(SaveTga, TypeDepthAndTopRowFirst) {
  const Source source = MakeSource(GetParam().bits);
  const std::string path = dir / "layout.tga";
  ASSERT_EQ(SavePicture(source.image, path, noProperties), std::nullopt);
  const std::optional<oracle::TgaFile> tga = ParseTga(ReadFile(path));
  ASSERT_TRUE(tga.has_value());

  EXPECT_EQ(tga->imageType, GetParam().imageType);
  EXPECT_EQ(tga->pixelBits, GetParam().pixelBits);
  EXPECT_EQ(tga->width, kWidth);
  EXPECT_EQ(tga->height, kHeight);
  // Bit 0x20 marks the top row as first; the low four bits count the alpha bits, so 32-bit
  // pictures give 0x28 and the others 0x20.
  EXPECT_EQ(tga->descriptor, 0x20 | GetParam().alphaBits);
  if (GetParam().imageType == 1) {
    // The palette as 24-bit entries, then one index per pixel.
    const std::vector<RgbQuad>& palette = source.image.Palette();
    EXPECT_EQ(tga->mapType, 1);
    EXPECT_EQ(tga->mapFirst, 0);
    EXPECT_EQ(tga->mapEntryBits, 24);
    // The map has as many entries as the source palette, 2 for a 1-bit picture, although each
    // pixel index takes a whole byte.
    ASSERT_EQ(tga->mapLength, size_t{1} << GetParam().bits);
    for (size_t i = 0; i < palette.size(); ++i) {
      EXPECT_EQ(tga->map[3 * i], palette[i].rgbBlue);
      EXPECT_EQ(tga->map[3 * i + 1], palette[i].rgbGreen);
      EXPECT_EQ(tga->map[3 * i + 2], palette[i].rgbRed);
    }
  } else {
    EXPECT_EQ(tga->mapType, 0);
  }
  // True colour pixels are the block's own bytes, top row first and without padding.
  if (GetParam().bits >= 24) {
    // 61 * 3 = 183 bytes at 24 bits, without padding. The block has padding and the opposite row
    // order, so rows are found with RowStart and compared one by one.
    const size_t rowBytes = static_cast<size_t>(kWidth) * GetParam().bits / 8;
    for (int32_t y = 0; y < kHeight; ++y) {
      ASSERT_TRUE(std::equal(tga->pixels.begin() + y * rowBytes,
                             tga->pixels.begin() + (y + 1) * rowBytes, RowStart(source.image, y)))
          << "row " << y;
    }
  }
  const std::optional<ReadBack> read = ReadTga(path);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->picture.rgb, source.rgb);
}

INSTANTIATE_TEST_SUITE_P(SaveDepths, SaveTga,
                         ::testing::Values(TgaCase{"OneBitColourMapped", 1, 1, 8, 0},
                                           TgaCase{"FourBitsColourMapped", 4, 1, 8, 0},
                                           TgaCase{"EightBitsColourMapped", 8, 1, 8, 0},
                                           TgaCase{"SixteenBitsAsTrueColour", 16, 2, 24, 0},
                                           TgaCase{"TwentyFourBits", 24, 2, 24, 0},
                                           TgaCase{"ThirtyTwoBitsWithAlpha", 32, 2, 32, 8}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Failures leave the old file and nothing else

const std::vector<uint8_t> kOldContent{'o', 'l', 'd', ' ', 'f', 'i', 'l', 'e'};

class SaveDiskFull : public SaveTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(SaveDiskFull, KeepsTheOldFileAndLeavesNoTemporary) {
  const std::string name = std::string("target.") + GetParam().extension;
  WriteFile(dir / name, kOldContent);
  // The fault is set after the old file is in place, so it meets only the save. The failure must
  // carry ENOSPC itself in each format, whether or not the bytes pass through an image library,
  // and the old file must still have its content.
  InjectFault(FsOp::kWrite, 0, ENOSPC, 1000);

  const std::optional<FileFailure> result =
      SavePicture(MakeSource(24).image, dir / name, noProperties);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->action, FileAction::kWrite);
  EXPECT_EQ(result->why, Failure::System(ENOSPC));
  EXPECT_EQ(ReadFile(dir / name), kOldContent);
  EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{name});
}

INSTANTIATE_TEST_SUITE_P(SaveEachFormat, SaveDiskFull, ::testing::ValuesIn(kFormatCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct FaultCase {
  const char* name;
  FsOp op;
  // How many calls of op succeed before the failing one: 1 lets the first write go through.
  int skip;
  int error;
};

class SaveFault : public SaveTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(SaveFault, KeepsTheOldFileAndLeavesNoTemporary) {
  // Larger than the write buffer, so that the file goes out in more than one write.
  const TileImage picture = MakePicture(400, 300);
  WriteFile(dir / "target.bmp", kOldContent);
  InjectFault(GetParam().op, GetParam().skip, GetParam().error);

  const std::optional<FileFailure> result = SavePicture(picture, dir / "target.bmp", noProperties);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->action, FileAction::kWrite);
  EXPECT_EQ(result->why, Failure::System(GetParam().error));
  EXPECT_EQ(ReadFile(dir / "target.bmp"), kOldContent);
  EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{"target.bmp"});

  // The same save goes through once the fault is gone.
  ClearFaults();
  ASSERT_EQ(SavePicture(picture, dir / "target.bmp", noProperties), std::nullopt);
  // 54 bytes are the 14-byte file header and the 40-byte info header; a 24-bit picture has neither
  // palette nor masks.
  EXPECT_EQ(ReadFile(dir / "target.bmp").size(), 54 + picture.BlockSize());
}

// The faults strike at different stages of a replacement: making the temporary, writing it,
// renaming it over the target and syncing it. Until the rename succeeds the target is untouched,
// which is why one test body can expect the same outcome for all four.
INSTANTIATE_TEST_SUITE_P(SaveFaults, SaveFault,
                         ::testing::Values(FaultCase{"CannotCreate", FsOp::kCreateFile, 0, EACCES},
                                           FaultCase{"DiskFillsAfterFirstWrite", FsOp::kWrite, 1,
                                                     ENOSPC},
                                           FaultCase{"RenameRefused", FsOp::kRename, 0, EXDEV},
                                           FaultCase{"SyncFails", FsOp::kSync, 0, EIO}),
                         [](const auto& info) { return std::string(info.param.name); });

// Only a file that replaces another waits for the disk: a new one has no old picture to lose.
TEST_F(SaveTest, OnlyAReplacementIsSynced) {
  const TileImage first = MakePicture(40, 30, 1);
  // Set once for both saves. The first passes with the fault still waiting, which shows that it
  // did not sync; the second replaces result.bmp, meets the fault and has to leave the first
  // picture's bytes in place.
  InjectFault(FsOp::kSync, 0, EIO);

  ASSERT_EQ(SavePicture(first, dir / "result.bmp", noProperties), std::nullopt);
  const std::vector<uint8_t> saved = ReadFile(dir / "result.bmp");
  EXPECT_EQ(saved.size(), 54 + first.BlockSize());

  const std::optional<FileFailure> replaced =
      SavePicture(MakePicture(40, 30, 2), dir / "result.bmp", noProperties);
  ASSERT_TRUE(replaced.has_value());
  EXPECT_EQ(replaced->action, FileAction::kWrite);
  EXPECT_EQ(replaced->why, Failure::System(EIO));
  EXPECT_EQ(ReadFile(dir / "result.bmp"), saved);
  EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{"result.bmp"});
}

TEST_F(SaveTest, MissingFolderFailsAndCreatesNothing) {
  const std::optional<FileFailure> result =
      SavePicture(MakeSource(24).image, dir / "missing/result.png", noProperties);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->action, FileAction::kWrite);
  EXPECT_EQ(result->why, Failure::System(ENOENT));
  EXPECT_TRUE(ListFolder(dir.path()).empty());
}

TEST_F(SaveTest, FolderInTheTargetsPlaceStaysAndNoTemporaryRemains) {
  std::filesystem::create_directory(dir.path() / "album.png");
  const std::optional<FileFailure> result =
      SavePicture(MakeSource(24).image, dir / "album.png", noProperties);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->action, FileAction::kWrite);
  EXPECT_FALSE(result->why.Reason().empty());
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "album.png"));
  EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{"album.png"});
}

TEST_F(SaveTest, OnlyRegularFilesAreReplaced) {
  // A rename would replace a pipe without complaint, since it swaps the directory entry and never
  // opens the target, so the save has to look at the type of file itself. Anything put in the
  // pipe's place would fail the is_fifo check.
  ASSERT_EQ(::mkfifo((dir / "pipe.png").c_str(), 0600), 0);
  const std::optional<FileFailure> result =
      SavePicture(MakeSource(24).image, dir / "pipe.png", noProperties);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->action, FileAction::kWrite);
  EXPECT_FALSE(result->why.Reason().empty());
  EXPECT_TRUE(std::filesystem::is_fifo(dir.path() / "pipe.png"));
  EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{"pipe.png"});
}

TEST_F(SaveTest, ASymbolicLinkStaysALinkAndItsFileIsReplaced) {
  std::filesystem::create_directory(dir.path() / "real");
  WriteFile(dir / "real/picture.bmp", kOldContent);
  // The link text is relative, so it has to be resolved against the link's own folder and not the
  // working directory.
  std::filesystem::create_symlink("real/picture.bmp", dir.path() / "link.bmp");
  ASSERT_EQ(SavePicture(MakeSource(24).image, dir / "link.bmp", noProperties), std::nullopt);
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "link.bmp"));
  EXPECT_EQ(ReadFile(dir / "real/picture.bmp")[0], 'B');
  EXPECT_EQ(ListFolder(dir.path() / "real"), std::vector<std::string>{"picture.bmp"});
}

TEST_F(SaveTest, NameNearTheLengthLimitStillSaves) {
  // 255 bytes is the usual limit for one name; the temporary name must not go past it.
  const std::string name = std::string(251, 'n') + ".png";
  // 251 letters and .png make exactly 255 bytes. The temporary name seen in the AtomicFile test
  // adds a dot in front and more behind, so it cannot carry this whole name.
  ASSERT_EQ(SavePicture(MakeSource(24).image, dir / name, noProperties), std::nullopt);
  EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{name});
}

TEST_F(SaveTest, AtomicFileWritesBesideTheTargetAndRemovesItUnlessCommitted) {
  WriteFile(dir / "target.bin", kOldContent);
  {
    // file goes out of scope without Commit, and its destructor has to remove the temporary; the
    // checks after the brace depend on that. Until then both files lie side by side in one folder,
    // which lets a rename replace the target in one step.
    AtomicFile file;
    ASSERT_EQ(file.Create(dir / "target.bin"), std::nullopt);
    file.Write(std::vector<uint8_t>{1, 2, 3});
    const std::vector<std::string> names = ListFolder(dir.path());
    // Fatal, since the next two lines index names. '.' sorts before 't', so the temporary comes
    // first.
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[1], "target.bin");
    EXPECT_TRUE(names[0].starts_with(".target.bin.")) << names[0];
  }
  EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{"target.bin"});
  EXPECT_EQ(ReadFile(dir / "target.bin"), kOldContent);

  AtomicFile file;
  ASSERT_EQ(file.Create(dir / "target.bin"), std::nullopt);
  file.Write(std::vector<uint8_t>{1, 2, 3});
  ASSERT_EQ(file.Commit(), std::nullopt);
  EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{"target.bin"});
  EXPECT_EQ(ReadFile(dir / "target.bin"), (std::vector<uint8_t>{1, 2, 3}));
}

// ---------------------------------------------------------------------------------------------
// A saved file has the permissions of any new file

class UmaskScope {
 public:
  // umask sets the new mask and returns the old one, which the destructor puts back. The mask
  // belongs to the whole process, so files made by another thread in the meantime get it too.
  explicit UmaskScope(mode_t mask) : m_old(::umask(mask)) {}
  ~UmaskScope() { ::umask(m_old); }
  UmaskScope(const UmaskScope&) = delete;
  UmaskScope& operator=(const UmaskScope&) = delete;

 private:
  mode_t m_old;
};

struct UmaskCase {
  const char* name;
  mode_t umask;
  mode_t mode;
};

class SavePermissions : public SaveTest, public ::testing::WithParamInterface<UmaskCase> {};

TEST_P(SavePermissions, FollowTheUmask) {
  const std::string path = dir / "mode.png";
  {
    UmaskScope scope(GetParam().umask);
    ASSERT_EQ(SavePicture(MakeSource(24).image, path, noProperties), std::nullopt);
  }
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, GetParam().mode);
}

// A new file asks for 0666 and loses the bits in the mask: 0666 without 022 is 0644. A temporary
// left at a fixed 0600 would pass the last case alone.
INSTANTIATE_TEST_SUITE_P(SaveUmasks, SavePermissions,
                         ::testing::Values(UmaskCase{"Usual", 022, 0644},
                                           UmaskCase{"GroupWritable", 002, 0664},
                                           UmaskCase{"Private", 077, 0600}),
                         [](const auto& info) { return std::string(info.param.name); });

// A replaced file keeps its permissions, whatever the umask would give a new one: a private
// picture stays private.
TEST_F(SaveTest, AReplacedFileKeepsItsPermissions) {
  const std::string path = dir / "kept.png";
  UmaskScope scope(022);
  // Under 022 a new file would get 0644, which is not among these modes, so a match has to come
  // from the old file. 0660 also needs the group write bit that the mask removes. 0444 comes last,
  // so no WriteFile has to write to the read-only file afterwards.
  for (const mode_t mode : {0600, 0640, 0604, 0660, 0444}) {
    SCOPED_TRACE(mode);
    WriteFile(path, kOldContent);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    ASSERT_EQ(SavePicture(MakeSource(24).image, path, noProperties), std::nullopt);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);
    // Without this, a save that did nothing would pass, since the mode would be unchanged.
    EXPECT_NE(ReadFile(path), kOldContent);
  }
}

// Only a process that may give files away can keep another user's ownership.
TEST_F(SaveTest, AReplacedFileKeepsItsOwnerAndGroupWhereThatMayBeSet) {
  const std::string path = dir / "owned.png";
  WriteFile(path, kOldContent);
  // The user and group numbers differ, so mixing them up would fail. An unprivileged process may
  // not give a file away, and the test is then skipped, not failed.
  if (::chown(path.c_str(), 4321, 4322) != 0) GTEST_SKIP() << "needs root to give a file away";
  ASSERT_EQ(SavePicture(MakeSource(24).image, path, noProperties), std::nullopt);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 4321u);
  EXPECT_EQ(st.st_gid, 4322u);
}

// A link is saved through only where the kernel itself would follow it. In a world-writable
// sticky folder like /tmp, a link planted by another user must not send the save onto a file of
// the caller's.
struct LinkCase {
  const char* name;
  // 01000 is the sticky bit and 0002 the one that lets everybody write; the rule needs both.
  mode_t folderMode;
  uid_t linkOwner;  // 0: the caller's own
  bool followed;
};

class SaveThroughLink : public SaveTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(SaveThroughLink, FollowsOnlyWhereTheKernelWould) {
  const LinkCase& c = GetParam();
  WriteFile(dir / "victim.bmp", kOldContent);
  const std::string shared = dir / "shared";
  std::filesystem::create_directory(shared);
  // chmod sets the exact mode, because the one given by create_directory depends on the umask.
  ASSERT_EQ(::chmod(shared.c_str(), c.folderMode), 0);
  const std::string link = shared + "/link.bmp";
  std::filesystem::create_symlink(dir / "victim.bmp", link);
  // lchown changes the link itself; chown would follow it and give victim.bmp away instead.
  if (c.linkOwner != 0 && ::lchown(link.c_str(), c.linkOwner, c.linkOwner) != 0) {
    GTEST_SKIP() << "needs root to plant another user's link";
  }
  const std::optional<FileFailure> result = SavePicture(MakeSource(24).image, link, noProperties);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  if (c.followed) {
    EXPECT_EQ(result, std::nullopt);
    EXPECT_EQ(ReadFile(dir / "victim.bmp")[0], 'B');
  } else {
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->action, FileAction::kWrite);
    EXPECT_EQ(result->why, Failure::System(EACCES));
    EXPECT_EQ(ReadFile(dir / "victim.bmp"), kOldContent);
  }
  EXPECT_EQ(ListFolder(shared), std::vector<std::string>{"link.bmp"});
}

// Among these rows, refusal needs three things at once: a sticky folder, write permission for
// everybody, and a link owned by someone other than the caller. Each followed row takes one of
// them away: the caller's own link, no sticky bit (0777), or no write bit for others (01775). The
// first row needs no lchown and so runs without root.
INSTANTIATE_TEST_SUITE_P(
    SaveLinks, SaveThroughLink,
    ::testing::Values(LinkCase{"OwnLinkInStickyShared", 01777, 0, true},
                      LinkCase{"OthersLinkInStickyShared", 01777, 4321, false},
                      LinkCase{"OthersLinkInSharedNotSticky", 0777, 4321, true},
                      LinkCase{"OthersLinkInStickyNotWorldWritable", 01775, 4321, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SaveTest, AChainOfLinksIsFollowedToItsFileAndALoopFails) {
  WriteFile(dir / "picture.bmp", kOldContent);
  std::filesystem::create_symlink("picture.bmp", dir.path() / "one.bmp");
  std::filesystem::create_symlink("one.bmp", dir.path() / "two.bmp");
  // The save has to go through both links, two.bmp to one.bmp to picture.bmp; stopping at the
  // first would leave picture.bmp with its old content.
  ASSERT_EQ(SavePicture(MakeSource(24).image, dir / "two.bmp", noProperties), std::nullopt);
  EXPECT_EQ(ReadFile(dir / "picture.bmp")[0], 'B');
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "two.bmp"));

  // A link may point at a name that does not exist yet, which is how the loop can be built. The
  // save has to give up with ELOOP instead of following it for ever.
  std::filesystem::create_symlink("loop-b.bmp", dir.path() / "loop-a.bmp");
  std::filesystem::create_symlink("loop-a.bmp", dir.path() / "loop-b.bmp");
  const std::optional<FileFailure> loop =
      SavePicture(MakeSource(24).image, dir / "loop-a.bmp", noProperties);
  ASSERT_TRUE(loop.has_value());
  EXPECT_EQ(loop->action, FileAction::kWrite);
  EXPECT_EQ(loop->why, Failure::System(ELOOP));
}

TEST(SameFile, ThroughLinksAndHardLinksButNotACopy) {
  TempDir dir;
  WriteFile(dir / "page.obml", {'p'});
  // Same bytes as page.obml, so a comparison by content would wrongly call it the same file.
  WriteFile(dir / "copy.obml", {'p'});
  std::filesystem::create_symlink("page.obml", dir.path() / "link.jpg");
  std::filesystem::create_hard_link(dir / "page.obml", dir / "hard.jpg");
  EXPECT_TRUE(IsSameFile(dir / "page.obml", dir / "page.obml"));
  EXPECT_TRUE(IsSameFile(dir / "link.jpg", dir / "page.obml"));
  EXPECT_TRUE(IsSameFile(dir / "hard.jpg", dir / "page.obml"));
  EXPECT_FALSE(IsSameFile(dir / "copy.obml", dir / "page.obml"));
  EXPECT_FALSE(IsSameFile(dir / "missing.jpg", dir / "page.obml"));
}

}  // namespace
}  // namespace tilvex::test
