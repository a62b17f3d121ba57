// Random pictures saved under random names, with the disk failing now and then: a saved file
// must read back through its format's own reader as the picture it was made from (PNG, TIFF,
// BMP and TGA pixel for pixel, GIF through the quantizer's own palette, JPEG as TurboJPEG encodes
// the same pixels), and a failed save must leave the target as it was and nothing beside it.
#include <gif_lib.h>
#include <turbojpeg.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "imaging/tile_image.h"
#include "oracles/oracles.h"
#include "oracles/picture_readers.h"
#include "output/image_property_set.h"
#include "output/save_picture.h"
#include "platform/fault.h"
#include "work_dir.h"

namespace {

namespace fs = std::filesystem;
using tilvex::oracle::Bytes;
using tilvex::oracle::Picture;
using tilvex::oracle::ReadBack;

constexpr const char* kExtensions[] = {"jpg", "JPEG", "png", "gif", "tif", "tiff", "bmp",
                                       "tga", "txt",  "",    "Png", "ico", "jpg.x"};
constexpr uint16_t kDepths[] = {1, 4, 8, 16, 24, 32};
constexpr tilvex::FsOp kFaults[] = {tilvex::FsOp::kCreateFile, tilvex::FsOp::kWrite,
                                    tilvex::FsOp::kRename, tilvex::FsOp::kSync};

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "save oracle: %s\n", what.c_str());
  std::abort();
}

Bytes ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The colours the picture stands for, worked out from its raw pixels: palette entries (black past
// the palette's end), 16-bit channels widened by rounding, 24 and 32 bits as stored. Alpha is the
// fourth byte of a 32-bit picture.
ReadBack ExpectedColors(const tilvex::TileImage& image) {
  const int width = image.Width(), height = image.Height(), bits = image.ColorBits();
  ReadBack out{tilvex::oracle::BlankPicture(width, height), {}};
  if (bits == 32) out.alpha.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  const auto& palette = image.Palette();
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = image.RowAddress(y);
    for (int x = 0; x < width; ++x) {
      if (bits <= 8) {
        const size_t bit = static_cast<size_t>(x) * bits;
        const unsigned index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
        const tilvex::RgbQuad c = index < palette.size() ? palette[index] : tilvex::RgbQuad{};
        tilvex::oracle::PutRgb(out.picture, x, y, c.rgbRed, c.rgbGreen, c.rgbBlue);
      } else if (bits == 16) {
        const uint32_t v = row[2 * x] | uint32_t{row[2 * x + 1]} << 8;
        const auto& m = image.Masks();
        tilvex::oracle::PutRgb(out.picture, x, y, tilvex::oracle::WidenChannel(v, m[0]),
                               tilvex::oracle::WidenChannel(v, m[1]),
                               tilvex::oracle::WidenChannel(v, m[2]));
      } else {
        const uint8_t* p = row + static_cast<size_t>(x) * (bits / 8);
        tilvex::oracle::PutRgb(out.picture, x, y, p[2], p[1], p[0]);
        if (bits == 32) out.alpha[static_cast<size_t>(y) * static_cast<size_t>(width) + x] = p[3];
      }
    }
  }
  return out;
}

// What giflib's median cut makes of the picture, colour by colour.
Picture Quantized(const Picture& picture) {
  const size_t pixels = static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height);
  Bytes red(pixels), green(pixels), blue(pixels), indices(pixels);
  for (size_t i = 0; i < pixels; ++i) {
    red[i] = picture.rgb[3 * i], green[i] = picture.rgb[3 * i + 1];
    blue[i] = picture.rgb[3 * i + 2];
  }
  std::array<GifColorType, 256> colors{};
  int count = 256;
  if (GifQuantizeBuffer(static_cast<unsigned>(picture.width), static_cast<unsigned>(picture.height),
                        &count, red.data(), green.data(), blue.data(), indices.data(),
                        colors.data()) != GIF_OK) {
    Fail("the quantizer gave up");
  }
  Picture out{picture.width, picture.height, Bytes(pixels * 3)};
  for (size_t i = 0; i < pixels; ++i) {
    const GifColorType& c = colors[indices[i]];
    out.rgb[3 * i] = c.Red, out.rgb[3 * i + 1] = c.Green, out.rgb[3 * i + 2] = c.Blue;
  }
  return out;
}

// The picture as a fresh TurboJPEG encoder writes it (4:2:0) and a fresh decoder reads it back.
Picture JpegRoundTrip(const Picture& picture, int quality) {
  const std::unique_ptr<void, tilvex::oracle::FreshHandleDeleter> tj(tjInitCompress());
  unsigned char* out = nullptr;
  unsigned long size = 0;
  const int rc = tjCompress2(tj.get(), picture.rgb.data(), picture.width, picture.width * 3,
                             picture.height, TJPF_RGB, &out, &size, TJSAMP_420, quality, 0);
  const Bytes jpeg = rc == 0 ? Bytes(out, out + size) : Bytes{};
  tjFree(out);
  tilvex::oracle::Decoded decoded = tilvex::oracle::FreshDecode(jpeg);
  if (!decoded.picture) Fail("the oracle's own JPEG does not decode");
  return std::move(*decoded.picture);
}

void CheckReadBack(const std::string& path, const tilvex::TileImage& image, int quality) {
  const ReadBack want = ExpectedColors(image);
  std::string extension = fs::path(path).extension().string().substr(1);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const Bytes file = ReadAll(path);
  std::optional<ReadBack> got;
  if (extension == "png") got = tilvex::oracle::ReadPng(file);
  if (extension == "tif" || extension == "tiff") got = tilvex::oracle::ReadTiff(path);
  if (extension == "bmp") got = tilvex::oracle::ReadBmp(file);
  if (extension == "tga") got = tilvex::oracle::ReadTga(file);
  if (extension == "gif") got = tilvex::oracle::ReadGif(path);
  if (extension == "jpg" || extension == "jpeg") {
    tilvex::oracle::Decoded decoded = tilvex::oracle::FreshDecode(file);
    if (decoded.picture) got = ReadBack{std::move(*decoded.picture), {}};
  }
  if (!got) Fail(path + " does not read back");
  if (got->picture.width != want.picture.width || got->picture.height != want.picture.height) {
    Fail(path + " reads back at another size");
  }
  Picture expected = want.picture;
  if (extension == "gif" && image.ColorBits() > 8) expected = Quantized(want.picture);
  if (extension == "jpg" || extension == "jpeg") expected = JpegRoundTrip(want.picture, quality);
  if (got->picture != expected) Fail(path + " reads back with other colours");
  // BMP and TGA keep the fourth byte of a 32-bit picture.
  if ((extension == "bmp" || extension == "tga") && got->alpha != want.alpha) {
    Fail(path + " reads back with another alpha");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  const int32_t width = 1 + data[0] % 64;
  const int32_t height = 1 + data[1] % 64;
  const uint16_t bits = kDepths[data[2] % 6];
  const bool masks565 = data[2] / 6 % 2 == 1;
  const char* extension = kExtensions[data[3] % std::size(kExtensions)];
  const int quality = static_cast<int8_t>(data[4]);
  // The last byte also says whether a file is already there and whether the disk fails.
  const uint8_t control = data[size - 1];
  const bool targetExists = (control & 3) != 0;
  const int fault = (control >> 2) & 7;
  const int faultSkip = control >> 5;

  tilvex::FormatRecord record;
  record.header.biWidth = width;
  record.header.biHeight = height;
  record.header.biBitCount = bits;
  if (bits == 16 && masks565) {
    record.header.biCompression = tilvex::BI_BITFIELDS;
    record.masks = tilvex::kMasks565;
  }
  tilvex::TileImage image;
  if (!image.Create(record)) __builtin_trap();
  // The rest of the input becomes the pixels.
  uint8_t* block = image.Bits();
  for (size_t i = 0; i < image.BlockSize(); ++i) block[i] = data[5 + i % (size - 5)];

  const std::string path = (FuzzWorkDir() / (std::string("out.") + extension)).string();
  const Bytes before{'k', 'e', 'p', 't', control, data[0]};
  if (targetExists) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(before.data()),
               static_cast<std::streamsize>(before.size()));
  }
  if (fault >= 4) tilvex::InjectFault(kFaults[fault - 4], faultSkip, ENOSPC);

  tilvex::ImagePropertySet properties;
  properties.Set(tilvex::SaveQuality, std::to_string(quality));
  const std::optional<tilvex::FileFailure> failure = tilvex::SavePicture(image, path, properties);
  tilvex::ClearFaults();

  const bool known = tilvex::IsWritableExtension(path);
  if (known != (failure != tilvex::UnwritableFormat(path))) Fail("extension");
  if (!failure) {
    CheckReadBack(path, image, quality == -1 ? 80 : std::clamp(quality, 1, 100));
  } else if (targetExists ? ReadAll(path) != before : fs::exists(path)) {
    Fail("a failed save changed " + path);
  }
  // Nothing but the target may be left in the folder.
  for (const auto& entry : fs::directory_iterator(FuzzWorkDir())) {
    if (entry.path().filename().string().rfind("out.", 0) != 0) Fail("stray file");
  }
  std::error_code ec;
  fs::remove(path, ec);
  return 0;
}
