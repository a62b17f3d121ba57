#include <gif_lib.h>
#include <gtest/gtest.h>
#include <spng.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <turbojpeg.h>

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
  return image.Bits() + static_cast<size_t>(image.Height() - 1 - y) * image.Stride();
}
const uint8_t* RowStart(const TileImage& image, int32_t y) {
  return image.Bits() + static_cast<size_t>(image.Height() - 1 - y) * image.Stride();
}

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
  if (!s.image.Create(record)) throw std::runtime_error("Create failed");
  s.rgb.resize(static_cast<size_t>(kWidth) * kHeight * 3);
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      uint8_t* rgb = &s.rgb[(static_cast<size_t>(y) * kWidth + x) * 3];
      if (bits <= 8) {
        const unsigned colours = 1u << bits;
        const unsigned index = static_cast<unsigned>(x + y) * colours / (kWidth + kHeight - 1);
        SetIndex(s.image, x, y, index);
        const RgbQuad& c = s.image.Palette()[index];
        rgb[0] = c.rgbRed;
        rgb[1] = c.rgbGreen;
        rgb[2] = c.rgbBlue;
      } else if (bits == 16) {
        const Pure565& c = kPure565[static_cast<size_t>(x / 16 + 3 * (y / 16)) % kPure565.size()];
        uint8_t* p = RowStart(s.image, y) + 2 * x;
        p[0] = static_cast<uint8_t>(c.value);
        p[1] = static_cast<uint8_t>(c.value >> 8);
        std::copy(c.rgb.begin(), c.rgb.end(), rgb);
      } else {
        rgb[0] = static_cast<uint8_t>(255 - 2 * (x + y));
        rgb[1] = static_cast<uint8_t>(5 * y);
        rgb[2] = static_cast<uint8_t>(4 * x);
        uint8_t* p = RowStart(s.image, y) + static_cast<size_t>(x) * (bits / 8);
        p[0] = rgb[2];
        p[1] = rgb[1];
        p[2] = rgb[0];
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
  std::sort(names.begin(), names.end());
  return names;
}

// ---------------------------------------------------------------------------------------------
// Readers. Each gives the picture as the file describes it, decoded with the format's own library
// or, for BMP and TGA, parsed here.

struct Decoded {
  int width = 0;
  int height = 0;
  int bits = 0;              // bits per pixel the file stores
  std::vector<uint8_t> rgb;  // top row first
};

uint16_t Le16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return Le16(b, at) | (uint32_t{Le16(b, at + 2)} << 16);
}

std::optional<Decoded> ReadPng(const std::string& path) {
  const std::vector<uint8_t> bytes = ReadFile(path);
  std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(0), spng_ctx_free);
  spng_ihdr ihdr{};
  size_t size = 0;
  if (spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size()) != 0 ||
      spng_get_ihdr(ctx.get(), &ihdr) != 0 ||
      spng_decoded_image_size(ctx.get(), SPNG_FMT_RGB8, &size) != 0) {
    return std::nullopt;
  }
  Decoded d{static_cast<int>(ihdr.width), static_cast<int>(ihdr.height), 0, {}};
  const int channels = ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR         ? 3
                       : ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA ? 4
                                                                            : 1;
  d.bits = ihdr.bit_depth * channels;
  d.rgb.resize(size);
  if (spng_decode_image(ctx.get(), d.rgb.data(), size, SPNG_FMT_RGB8, 0) != 0) return std::nullopt;
  return d;
}

std::optional<Decoded> ReadTiff(const std::string& path) {
  std::unique_ptr<TIFF, void (*)(TIFF*)> tif(TIFFOpen(path.c_str(), "r"), TIFFClose);
  if (!tif) return std::nullopt;
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t bitsPerSample = 0;
  uint16_t samples = 0;
  TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
  TIFFGetField(tif.get(), TIFFTAG_BITSPERSAMPLE, &bitsPerSample);
  TIFFGetField(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
  std::vector<uint32_t> raster(static_cast<size_t>(width) * height);
  if (!TIFFReadRGBAImageOriented(tif.get(), width, height, raster.data(), ORIENTATION_TOPLEFT, 0)) {
    return std::nullopt;
  }
  Decoded d{static_cast<int>(width), static_cast<int>(height), bitsPerSample * samples, {}};
  for (uint32_t pixel : raster) {
    d.rgb.insert(d.rgb.end(),
                 {static_cast<uint8_t>(TIFFGetR(pixel)), static_cast<uint8_t>(TIFFGetG(pixel)),
                  static_cast<uint8_t>(TIFFGetB(pixel))});
  }
  return d;
}

std::optional<Decoded> ReadGif(const std::string& path) {
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  if (gif == nullptr) return std::nullopt;
  std::optional<Decoded> d;
  if (DGifSlurp(gif) == GIF_OK && gif->ImageCount == 1) {
    const SavedImage& image = gif->SavedImages[0];
    const ColorMapObject* map =
        image.ImageDesc.ColorMap != nullptr ? image.ImageDesc.ColorMap : gif->SColorMap;
    if (map != nullptr) {
      d = Decoded{gif->SWidth, gif->SHeight, map->BitsPerPixel, {}};
      const size_t pixels = static_cast<size_t>(image.ImageDesc.Width) * image.ImageDesc.Height;
      for (size_t i = 0; i < pixels; ++i) {
        const GifColorType& c = map->Colors[image.RasterBits[i]];
        d->rgb.insert(d->rgb.end(), {c.Red, c.Green, c.Blue});
      }
    }
  }
  DGifCloseFile(gif, &error);
  return d;
}

std::optional<Decoded> ReadJpeg(const std::string& path) {
  const std::vector<uint8_t> bytes = ReadFile(path);
  std::unique_ptr<void, int (*)(tjhandle)> tj(tjInitDecompress(), tjDestroy);
  int width = 0;
  int height = 0;
  int subsampling = 0;
  int colorspace = 0;
  if (tjDecompressHeader3(tj.get(), bytes.data(), bytes.size(), &width, &height, &subsampling,
                          &colorspace) != 0) {
    return std::nullopt;
  }
  Decoded d{width, height, subsampling == TJSAMP_GRAY ? 8 : 24, {}};
  d.rgb.resize(static_cast<size_t>(width) * height * 3);
  // Without smoothing across blocks, so that blocks of one colour come back as that colour.
  if (tjDecompress2(tj.get(), bytes.data(), bytes.size(), d.rgb.data(), width, 0, height, TJPF_RGB,
                    TJFLAG_FASTUPSAMPLE) != 0) {
    return std::nullopt;
  }
  return d;
}

// A Windows bitmap as its headers describe it.
struct BmpFile {
  uint32_t fileSize = 0;
  uint32_t offset = 0;
  uint32_t infoSize = 0;
  int32_t width = 0;
  int32_t height = 0;
  uint16_t planes = 0;
  uint16_t bits = 0;
  uint32_t compression = 0;
  ChannelMasks masks{};
  std::vector<RgbQuad> palette;
  std::vector<uint8_t> block;  // the pixel rows as stored, bottom row first
};

std::optional<BmpFile> ParseBmp(const std::vector<uint8_t>& b) {
  if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') return std::nullopt;
  BmpFile f;
  f.fileSize = Le32(b, 2);
  f.offset = Le32(b, 10);
  f.infoSize = Le32(b, 14);
  f.width = static_cast<int32_t>(Le32(b, 18));
  f.height = static_cast<int32_t>(Le32(b, 22));
  f.planes = Le16(b, 26);
  f.bits = Le16(b, 28);
  f.compression = Le32(b, 30);
  const uint32_t used = Le32(b, 46);
  size_t at = 14 + f.infoSize;
  if (f.compression == BI_BITFIELDS) {
    for (uint32_t& mask : f.masks) mask = Le32(b, std::exchange(at, at + 4));
  }
  if (f.bits <= 8) {
    const size_t entries = used != 0 ? used : size_t{1} << f.bits;
    for (size_t i = 0; i < entries; ++i, at += 4) {
      f.palette.push_back({b.at(at), b.at(at + 1), b.at(at + 2), b.at(at + 3)});
    }
  }
  if (at != f.offset || f.width <= 0 || f.height <= 0) return std::nullopt;
  f.block.assign(b.begin() + f.offset, b.end());
  return f;
}

uint8_t Widen(uint32_t pixel, uint32_t mask) {
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  return static_cast<uint8_t>(((pixel & mask) >> shift) * 255 / (mask >> shift));
}

std::optional<Decoded> ReadBmp(const std::string& path) {
  const auto bmp = ParseBmp(ReadFile(path));
  if (!bmp) return std::nullopt;
  const size_t stride = static_cast<size_t>((bmp->width * bmp->bits + 31) / 32) * 4;
  if (bmp->block.size() < stride * bmp->height) return std::nullopt;
  const ChannelMasks masks = bmp->compression == BI_BITFIELDS ? bmp->masks : kMasks555;
  Decoded d{bmp->width, bmp->height, bmp->bits, {}};
  for (int32_t y = 0; y < bmp->height; ++y) {
    const uint8_t* row = bmp->block.data() + static_cast<size_t>(bmp->height - 1 - y) * stride;
    for (int32_t x = 0; x < bmp->width; ++x) {
      if (bmp->bits <= 8) {
        const unsigned per = 8 / bmp->bits;
        const unsigned shift = 8 - bmp->bits * (x % per + 1);
        const unsigned index = (row[x / per] >> shift) & ((1u << bmp->bits) - 1);
        const RgbQuad& c = bmp->palette.at(index);
        d.rgb.insert(d.rgb.end(), {c.rgbRed, c.rgbGreen, c.rgbBlue});
      } else if (bmp->bits == 16) {
        const uint32_t v = row[2 * x] | (row[2 * x + 1] << 8);
        d.rgb.insert(d.rgb.end(), {Widen(v, masks[0]), Widen(v, masks[1]), Widen(v, masks[2])});
      } else {
        const uint8_t* p = row + static_cast<size_t>(x) * (bmp->bits / 8);
        d.rgb.insert(d.rgb.end(), {p[2], p[1], p[0]});
      }
    }
  }
  return d;
}

// A Truevision TGA file as its header describes it.
struct TgaFile {
  uint8_t mapType = 0;
  uint8_t imageType = 0;
  uint16_t mapFirst = 0;
  uint16_t mapLength = 0;
  uint8_t mapEntryBits = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  uint8_t pixelBits = 0;
  uint8_t descriptor = 0;
  std::vector<uint8_t> map;     // entries as stored
  std::vector<uint8_t> pixels;  // rows as stored
};

std::optional<TgaFile> ParseTga(const std::vector<uint8_t>& b) {
  if (b.size() < 18) return std::nullopt;
  TgaFile f;
  const uint8_t idLength = b[0];
  f.mapType = b[1];
  f.imageType = b[2];
  f.mapFirst = Le16(b, 3);
  f.mapLength = Le16(b, 5);
  f.mapEntryBits = b[7];
  f.width = Le16(b, 12);
  f.height = Le16(b, 14);
  f.pixelBits = b[16];
  f.descriptor = b[17];
  const size_t mapStart = 18 + idLength;
  const size_t mapBytes = f.mapType == 1 ? size_t{f.mapLength} * ((f.mapEntryBits + 7) / 8) : 0;
  const size_t pixelBytes = size_t{f.width} * f.height * (f.pixelBits / 8);
  if (b.size() < mapStart + mapBytes + pixelBytes) return std::nullopt;
  f.map.assign(b.begin() + mapStart, b.begin() + mapStart + mapBytes);
  f.pixels.assign(b.begin() + mapStart + mapBytes, b.begin() + mapStart + mapBytes + pixelBytes);
  return f;
}

std::optional<Decoded> ReadTga(const std::string& path) {
  const auto tga = ParseTga(ReadFile(path));
  if (!tga || (tga->imageType == 1 && tga->mapEntryBits != 24)) return std::nullopt;
  Decoded d{tga->width, tga->height, tga->pixelBits, {}};
  const size_t bytes = tga->pixelBits / 8;
  const bool topFirst = (tga->descriptor & 0x20) != 0;
  for (int y = 0; y < d.height; ++y) {
    const size_t stored = static_cast<size_t>(topFirst ? y : d.height - 1 - y);
    const uint8_t* row = tga->pixels.data() + stored * d.width * bytes;
    for (int x = 0; x < d.width; ++x) {
      const uint8_t* p = row + x * bytes;
      if (tga->imageType == 1) p = &tga->map.at((p[0] - tga->mapFirst) * size_t{3});
      d.rgb.insert(d.rgb.end(), {p[2], p[1], p[0]});
    }
  }
  return d;
}

// The largest and the mean difference of any channel.
struct Difference {
  int largest = 0;
  double mean = 0;
};

Difference Compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  Difference diff;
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
  std::optional<Decoded> (*read)(const std::string&);
  // Bits per pixel the file is to store for a source depth; 0 for "a palette of at most 8".
  int (*bits)(int source);
  // For lossy formats: how far the colours may drift. Lossless ones must match exactly.
  bool lossless;
  double meanTolerance;
  int largestTolerance;
};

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

  const SaveResult result = SavePicture(source.image, path, noProperties);
  ASSERT_EQ(result.status, SaveStatus::kSaved) << result.reason;
  EXPECT_EQ(ListFolder(dir.path()),
            std::vector<std::string>{"result." + std::string(format.extension)});

  const std::optional<Decoded> read = format.read(path);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->width, kWidth);
  EXPECT_EQ(read->height, kHeight);
  if (const int bits = format.bits(depth); bits != 0) {
    EXPECT_EQ(read->bits, bits);
  } else {
    EXPECT_LE(read->bits, 8);
  }
  const Difference diff = Compare(read->rgb, source.rgb);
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

TEST_P(SaveRepeat, SameBytesWhenSavedAgainOverTheFile) {
  const Source source = MakeSource(24);
  const std::string path = dir / (std::string("twice.") + GetParam().extension);
  ASSERT_EQ(SavePicture(source.image, path, noProperties).status, SaveStatus::kSaved);
  const std::vector<uint8_t> first = ReadFile(path);
  ASSERT_EQ(SavePicture(source.image, path, noProperties).status, SaveStatus::kSaved);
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
      const uint8_t* p = RowStart(picture, y) + 3 * x;
      rgb.insert(rgb.end(), {p[2], p[1], p[0]});
    }
  }
  for (const FormatCase& format : kFormatCases) {
    if (!format.lossless) continue;
    SCOPED_TRACE(format.name);
    const std::string path = dir / (std::string("app.") + format.extension);
    ASSERT_EQ(SavePicture(picture, path, noProperties).status, SaveStatus::kSaved);
    const std::optional<Decoded> read = format.read(path);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->width, 130);
    EXPECT_EQ(read->height, 77);
    EXPECT_EQ(read->bits, 24);
    EXPECT_EQ(Compare(read->rgb, rgb).largest, 0);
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
constexpr std::array<int, 64> kZigzag{
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// The luminance table the IJG scaling gives for a quality, in the file's (zigzag) order.
std::vector<int> ScaledLuminance(int quality) {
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
  while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] != 0xDA) {
    const size_t length = (jpeg[at + 2] << 8) | jpeg[at + 3];
    if (jpeg[at + 1] == 0xDB) {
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
  ASSERT_EQ(SavePicture(MakeSource(24).image, path, properties).status, SaveStatus::kSaved);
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
  ASSERT_EQ(SavePicture(MakeSource(24).image, path, noProperties).status, SaveStatus::kSaved);
  const std::vector<uint8_t> bytes = ReadFile(path);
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
  std::filesystem::create_directory(dir.path() / "album.png");
  const std::string path = dir / GetParam().file;
  EXPECT_FALSE(IsWritableExtension(path));
  EXPECT_EQ(SavePicture(MakeSource(24).image, path, noProperties).status,
            SaveStatus::kUnknownExtension);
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
  EXPECT_EQ(SavePicture(TileImage{}, dir / "empty.png", noProperties).status,
            SaveStatus::kEmptyImage);
  EXPECT_EQ(SavePicture(MakeSource(24).image, "", noProperties).status, SaveStatus::kEmptyImage);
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
  ASSERT_EQ(SavePicture(source.image, path, noProperties).status, SaveStatus::kSaved);
  const std::vector<uint8_t> bytes = ReadFile(path);
  const std::optional<BmpFile> bmp = ParseBmp(bytes);
  ASSERT_TRUE(bmp.has_value());

  const uint16_t bits = GetParam().bits;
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
    EXPECT_EQ(bmp->palette, source.image.Palette());
  }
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
  ASSERT_EQ(SavePicture(source.image, path, noProperties).status, SaveStatus::kSaved);
  const std::optional<TgaFile> tga = ParseTga(ReadFile(path));
  ASSERT_TRUE(tga.has_value());

  EXPECT_EQ(tga->imageType, GetParam().imageType);
  EXPECT_EQ(tga->pixelBits, GetParam().pixelBits);
  EXPECT_EQ(tga->width, kWidth);
  EXPECT_EQ(tga->height, kHeight);
  EXPECT_EQ(tga->descriptor, 0x20 | GetParam().alphaBits);
  if (GetParam().imageType == 1) {
    // The palette as 24-bit entries, then one index per pixel.
    const std::vector<RgbQuad>& palette = source.image.Palette();
    EXPECT_EQ(tga->mapType, 1);
    EXPECT_EQ(tga->mapFirst, 0);
    EXPECT_EQ(tga->mapEntryBits, 24);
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
    const size_t rowBytes = static_cast<size_t>(kWidth) * GetParam().bits / 8;
    for (int32_t y = 0; y < kHeight; ++y) {
      ASSERT_TRUE(std::equal(tga->pixels.begin() + y * rowBytes,
                             tga->pixels.begin() + (y + 1) * rowBytes, RowStart(source.image, y)))
          << "row " << y;
    }
  }
  const std::optional<Decoded> read = ReadTga(path);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->rgb, source.rgb);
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
  InjectFault(FsOp::kWrite, 0, ENOSPC, 1000);

  const SaveResult result = SavePicture(MakeSource(24).image, dir / name, noProperties);
  EXPECT_EQ(result.status, SaveStatus::kWriteFailed);
  EXPECT_EQ(result.reason, std::strerror(ENOSPC));
  EXPECT_EQ(ReadFile(dir / name), kOldContent);
  EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{name});
}

INSTANTIATE_TEST_SUITE_P(SaveEachFormat, SaveDiskFull, ::testing::ValuesIn(kFormatCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct FaultCase {
  const char* name;
  FsOp op;
  int skip;
  int error;
};

class SaveFault : public SaveTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(SaveFault, KeepsTheOldFileAndLeavesNoTemporary) {
  // Larger than the write buffer, so that the file goes out in more than one write.
  const TileImage picture = MakePicture(400, 300);
  WriteFile(dir / "target.bmp", kOldContent);
  InjectFault(GetParam().op, GetParam().skip, GetParam().error);

  const SaveResult result = SavePicture(picture, dir / "target.bmp", noProperties);
  EXPECT_EQ(result.status, SaveStatus::kWriteFailed);
  EXPECT_EQ(result.reason, std::strerror(GetParam().error));
  EXPECT_EQ(ReadFile(dir / "target.bmp"), kOldContent);
  EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{"target.bmp"});

  // The same save goes through once the fault is gone.
  ClearFaults();
  ASSERT_EQ(SavePicture(picture, dir / "target.bmp", noProperties).status, SaveStatus::kSaved);
  EXPECT_EQ(ReadFile(dir / "target.bmp").size(), 54 + picture.BlockSize());
}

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
  InjectFault(FsOp::kSync, 0, EIO);

  ASSERT_EQ(SavePicture(first, dir / "result.bmp", noProperties).status, SaveStatus::kSaved);
  const std::vector<uint8_t> saved = ReadFile(dir / "result.bmp");
  EXPECT_EQ(saved.size(), 54 + first.BlockSize());

  const SaveResult replaced = SavePicture(MakePicture(40, 30, 2), dir / "result.bmp", noProperties);
  EXPECT_EQ(replaced.status, SaveStatus::kWriteFailed);
  EXPECT_EQ(replaced.reason, std::strerror(EIO));
  EXPECT_EQ(ReadFile(dir / "result.bmp"), saved);
  EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{"result.bmp"});
}

TEST_F(SaveTest, MissingFolderFailsAndCreatesNothing) {
  const SaveResult result =
      SavePicture(MakeSource(24).image, dir / "missing/result.png", noProperties);
  EXPECT_EQ(result.status, SaveStatus::kWriteFailed);
  EXPECT_EQ(result.reason, std::strerror(ENOENT));
  EXPECT_TRUE(ListFolder(dir.path()).empty());
}

TEST_F(SaveTest, FolderInTheTargetsPlaceStaysAndNoTemporaryRemains) {
  std::filesystem::create_directory(dir.path() / "album.png");
  const SaveResult result = SavePicture(MakeSource(24).image, dir / "album.png", noProperties);
  EXPECT_EQ(result.status, SaveStatus::kWriteFailed);
  EXPECT_FALSE(result.reason.empty());
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "album.png"));
  EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{"album.png"});
}

TEST_F(SaveTest, OnlyRegularFilesAreReplaced) {
  ASSERT_EQ(::mkfifo((dir / "pipe.png").c_str(), 0600), 0);
  const SaveResult result = SavePicture(MakeSource(24).image, dir / "pipe.png", noProperties);
  EXPECT_EQ(result.status, SaveStatus::kWriteFailed);
  EXPECT_FALSE(result.reason.empty());
  EXPECT_TRUE(std::filesystem::is_fifo(dir.path() / "pipe.png"));
  EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{"pipe.png"});
}

TEST_F(SaveTest, ASymbolicLinkStaysALinkAndItsFileIsReplaced) {
  std::filesystem::create_directory(dir.path() / "real");
  WriteFile(dir / "real/picture.bmp", kOldContent);
  std::filesystem::create_symlink("real/picture.bmp", dir.path() / "link.bmp");
  ASSERT_EQ(SavePicture(MakeSource(24).image, dir / "link.bmp", noProperties).status,
            SaveStatus::kSaved);
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "link.bmp"));
  EXPECT_EQ(ReadFile(dir / "real/picture.bmp")[0], 'B');
  EXPECT_EQ(ListFolder(dir.path() / "real"), std::vector<std::string>{"picture.bmp"});
}

TEST_F(SaveTest, NameNearTheLengthLimitStillSaves) {
  // 255 bytes is the usual limit for one name; the temporary name must not go past it.
  const std::string name = std::string(251, 'n') + ".png";
  ASSERT_EQ(SavePicture(MakeSource(24).image, dir / name, noProperties).status, SaveStatus::kSaved);
  EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{name});
}

TEST_F(SaveTest, AtomicFileWritesBesideTheTargetAndRemovesItUnlessCommitted) {
  WriteFile(dir / "target.bin", kOldContent);
  {
    AtomicFile file;
    ASSERT_TRUE(file.Create(dir / "target.bin"));
    file.Write(std::vector<uint8_t>{1, 2, 3});
    const std::vector<std::string> names = ListFolder(dir.path());
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[1], "target.bin");
    EXPECT_TRUE(names[0].starts_with(".target.bin.")) << names[0];
  }
  EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{"target.bin"});
  EXPECT_EQ(ReadFile(dir / "target.bin"), kOldContent);

  AtomicFile file;
  ASSERT_TRUE(file.Create(dir / "target.bin"));
  file.Write(std::vector<uint8_t>{1, 2, 3});
  ASSERT_TRUE(file.Commit());
  EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{"target.bin"});
  EXPECT_EQ(ReadFile(dir / "target.bin"), (std::vector<uint8_t>{1, 2, 3}));
}

// ---------------------------------------------------------------------------------------------
// A saved file has the permissions of any new file

class UmaskScope {
 public:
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
    ASSERT_EQ(SavePicture(MakeSource(24).image, path, noProperties).status, SaveStatus::kSaved);
  }
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, GetParam().mode);
}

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
  for (const mode_t mode : {0600, 0640, 0604, 0660, 0444}) {
    SCOPED_TRACE(mode);
    WriteFile(path, kOldContent);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    ASSERT_EQ(SavePicture(MakeSource(24).image, path, noProperties).status, SaveStatus::kSaved);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);
    EXPECT_NE(ReadFile(path), kOldContent);
  }
}

// Only a process that may give files away can keep another user's ownership.
TEST_F(SaveTest, AReplacedFileKeepsItsOwnerAndGroupWhereThatMayBeSet) {
  const std::string path = dir / "owned.png";
  WriteFile(path, kOldContent);
  if (::chown(path.c_str(), 4321, 4322) != 0) GTEST_SKIP() << "needs root to give a file away";
  ASSERT_EQ(SavePicture(MakeSource(24).image, path, noProperties).status, SaveStatus::kSaved);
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
  ASSERT_EQ(::chmod(shared.c_str(), c.folderMode), 0);
  const std::string link = shared + "/link.bmp";
  std::filesystem::create_symlink(dir / "victim.bmp", link);
  if (c.linkOwner != 0 && ::lchown(link.c_str(), c.linkOwner, c.linkOwner) != 0) {
    GTEST_SKIP() << "needs root to plant another user's link";
  }
  const SaveResult result = SavePicture(MakeSource(24).image, link, noProperties);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  if (c.followed) {
    EXPECT_EQ(result.status, SaveStatus::kSaved);
    EXPECT_EQ(ReadFile(dir / "victim.bmp")[0], 'B');
  } else {
    EXPECT_EQ(result.status, SaveStatus::kWriteFailed);
    EXPECT_EQ(result.reason, std::strerror(EACCES));
    EXPECT_EQ(ReadFile(dir / "victim.bmp"), kOldContent);
  }
  EXPECT_EQ(ListFolder(shared), std::vector<std::string>{"link.bmp"});
}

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
  ASSERT_EQ(SavePicture(MakeSource(24).image, dir / "two.bmp", noProperties).status,
            SaveStatus::kSaved);
  EXPECT_EQ(ReadFile(dir / "picture.bmp")[0], 'B');
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "two.bmp"));

  std::filesystem::create_symlink("loop-b.bmp", dir.path() / "loop-a.bmp");
  std::filesystem::create_symlink("loop-a.bmp", dir.path() / "loop-b.bmp");
  const SaveResult loop = SavePicture(MakeSource(24).image, dir / "loop-a.bmp", noProperties);
  EXPECT_EQ(loop.status, SaveStatus::kWriteFailed);
  EXPECT_EQ(loop.reason, std::strerror(ELOOP));
}

TEST(SameFile, ThroughLinksAndHardLinksButNotACopy) {
  TempDir dir;
  WriteFile(dir / "page.obml", {'p'});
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
