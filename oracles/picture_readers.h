// Reads a saved picture back into RGB (and alpha, where the file keeps one) through each format's
// own library: libspng, libtiff, giflib and TurboJPEG; BMP and TGA by the small readers here,
// written from the file layouts and not from the program's writers. The fuzz targets, the tests
// and the stress checker all read pictures through these.
#pragma once

#include <gif_lib.h>
#include <spng.h>
#include <tiffio.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "oracles.h"

namespace tilvex::oracle {

struct ReadBack {
  Picture picture;
  // One byte per pixel, top row first; empty when the file keeps no alpha.
  Bytes alpha;
  // Bits per pixel the file stores.
  int bits = 0;
};

// A masked channel of a 16-bit pixel widened to 8 bits, rounded to the nearest.
inline uint8_t WidenChannel(uint32_t pixel, uint32_t mask) {
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const uint32_t max = mask >> shift;
  return static_cast<uint8_t>(std::lround(((pixel & mask) >> shift) * 255.0 / max));
}

inline uint32_t Le16(const Bytes& b, size_t at) { return b[at] | uint32_t{b[at + 1]} << 8; }
inline uint32_t Le32(const Bytes& b, size_t at) { return Le16(b, at) | Le16(b, at + 2) << 16; }

inline Picture BlankPicture(int width, int height) {
  return {width, height, Bytes(static_cast<size_t>(width) * static_cast<size_t>(height) * 3)};
}

inline void PutRgb(Picture& p, int x, int y, uint8_t r, uint8_t g, uint8_t b) {
  uint8_t* at = p.rgb.data() + (static_cast<size_t>(y) * static_cast<size_t>(p.width) + x) * 3;
  at[0] = r, at[1] = g, at[2] = b;
}

// A Windows bitmap with a 40-byte header, as its headers describe it.
struct BmpFile {
  uint32_t fileSize = 0;
  uint32_t offset = 0;
  uint32_t infoSize = 0;
  int32_t width = 0;
  int32_t height = 0;
  uint32_t planes = 0;
  uint32_t bits = 0;
  uint32_t compression = 0;                               // 0 plain, 3 BI_BITFIELDS
  std::array<uint32_t, 3> masks{0x7C00, 0x03E0, 0x001F};  // red, green, blue; 5-5-5 unless given
  std::vector<std::array<uint8_t, 4>> palette;            // blue, green, red, reserved
  Bytes block;        // the pixel rows as stored, bottom row first
  size_t stride = 0;  // bytes per stored row
};

inline std::optional<BmpFile> ParseBmp(const Bytes& b) {
  if (b.size() < 54 || b[0] != 'B' || b[1] != 'M' || Le32(b, 14) != 40) return {};
  BmpFile f;
  f.fileSize = Le32(b, 2);
  f.offset = Le32(b, 10);
  f.infoSize = Le32(b, 14);
  f.width = static_cast<int32_t>(Le32(b, 18));
  f.height = static_cast<int32_t>(Le32(b, 22));
  f.planes = Le16(b, 26);
  f.bits = Le16(b, 28);
  f.compression = Le32(b, 30);
  if (f.width <= 0 || f.height <= 0 || f.width > 1 << 16 || f.height > 1 << 16) return {};
  if (f.compression != 0 && !(f.compression == 3 && f.bits == 16)) return {};
  size_t at = 54;
  if (f.compression == 3) {
    for (uint32_t& mask : f.masks) mask = Le32(b, std::exchange(at, at + 4));
  }
  if (f.bits <= 8) {
    const uint32_t used = Le32(b, 46);
    const size_t entries = used != 0 ? used : size_t{1} << f.bits;
    if (at + entries * 4 > b.size()) return {};
    for (size_t i = 0; i < entries; ++i, at += 4)
      f.palette.push_back({b[at], b[at + 1], b[at + 2], b[at + 3]});
  }
  f.stride = (static_cast<size_t>(f.width) * f.bits + 31) / 32 * 4;
  if (at != f.offset || f.offset + f.stride * static_cast<size_t>(f.height) > b.size()) return {};
  f.block.assign(b.begin() + f.offset, b.end());
  return f;
}

// 1, 4 and 8 bits through the colour table, 16 bits through the masks, 24 and 32 bits
// blue-green-red(-fourth byte, kept as alpha).
inline std::optional<ReadBack> ReadBmp(const Bytes& file) {
  const std::optional<BmpFile> bmp = ParseBmp(file);
  if (!bmp) return {};
  const int32_t width = bmp->width, height = bmp->height;
  const uint32_t bits = bmp->bits;
  ReadBack out{BlankPicture(width, height), {}, static_cast<int>(bits)};
  if (bits == 32) out.alpha.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = bmp->block.data() + bmp->stride * static_cast<size_t>(height - 1 - y);
    for (int32_t x = 0; x < width; ++x) {
      if (bits == 1 || bits == 4 || bits == 8) {
        const size_t bit = static_cast<size_t>(x) * bits;
        const unsigned index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
        if (index >= bmp->palette.size()) return {};
        const auto& c = bmp->palette[index];
        PutRgb(out.picture, x, y, c[2], c[1], c[0]);
      } else if (bits == 16) {
        const uint32_t v = row[2 * x] | uint32_t{row[2 * x + 1]} << 8;
        PutRgb(out.picture, x, y, WidenChannel(v, bmp->masks[0]), WidenChannel(v, bmp->masks[1]),
               WidenChannel(v, bmp->masks[2]));
      } else if (bits == 24 || bits == 32) {
        const uint8_t* p = row + static_cast<size_t>(x) * (bits / 8);
        PutRgb(out.picture, x, y, p[2], p[1], p[0]);
        if (bits == 32) out.alpha[static_cast<size_t>(y) * static_cast<size_t>(width) + x] = p[3];
      } else {
        return {};
      }
    }
  }
  return out;
}

// An uncompressed Targa file as its header describes it.
struct TgaFile {
  uint8_t mapType = 0;
  uint8_t imageType = 0;  // 1 colour-mapped, 2 true colour
  uint32_t mapFirst = 0;
  uint32_t mapLength = 0;
  uint8_t mapEntryBits = 0;
  int width = 0;
  int height = 0;
  uint8_t pixelBits = 0;
  uint8_t descriptor = 0;
  Bytes map;     // entries as stored
  Bytes pixels;  // rows as stored
};

inline std::optional<TgaFile> ParseTga(const Bytes& b) {
  if (b.size() < 18) return {};
  TgaFile f;
  const uint8_t idLength = b[0];
  f.mapType = b[1];
  f.imageType = b[2];
  f.mapFirst = Le16(b, 3);
  f.mapLength = Le16(b, 5);
  f.mapEntryBits = b[7];
  f.width = static_cast<int>(Le16(b, 12));
  f.height = static_cast<int>(Le16(b, 14));
  f.pixelBits = b[16];
  f.descriptor = b[17];
  if (f.width == 0 || f.height == 0) return {};
  const size_t mapStart = 18 + size_t{idLength};
  const size_t mapBytes = f.mapType == 1 ? size_t{f.mapLength} * ((f.mapEntryBits + 7) / 8) : 0;
  const size_t pixelBytes =
      static_cast<size_t>(f.width) * static_cast<size_t>(f.height) * (f.pixelBits / 8);
  if (b.size() < mapStart + mapBytes + pixelBytes) return {};
  f.map.assign(b.begin() + mapStart, b.begin() + mapStart + mapBytes);
  f.pixels.assign(b.begin() + mapStart + mapBytes, b.begin() + mapStart + mapBytes + pixelBytes);
  return f;
}

// Colour-mapped (type 1, 8-bit indices into 24-bit entries) or true colour (type 2, 24 or 32 bits
// with alpha), rows top first or bottom first as the descriptor says.
inline std::optional<ReadBack> ReadTga(const Bytes& file) {
  const std::optional<TgaFile> tga = ParseTga(file);
  if (!tga) return {};
  const uint8_t type = tga->imageType, bits = tga->pixelBits;
  if (type == 1 && (bits != 8 || tga->mapEntryBits != 24 || tga->mapType != 1)) return {};
  if (type == 2 && bits != 24 && bits != 32) return {};
  if (type != 1 && type != 2) return {};
  const int width = tga->width, height = tga->height;
  const bool topFirst = (tga->descriptor & 0x20) != 0;
  const size_t pixelBytes = bits / 8;
  ReadBack out{BlankPicture(width, height), {}, bits};
  if (bits == 32) out.alpha.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  size_t at = 0;
  for (int row = 0; row < height; ++row) {
    const int y = topFirst ? row : height - 1 - row;
    for (int x = 0; x < width; ++x, at += pixelBytes) {
      const uint8_t* p = tga->pixels.data() + at;
      if (type == 1) {
        const uint32_t entry = p[0];
        if (entry < tga->mapFirst || entry - tga->mapFirst >= tga->mapLength) return {};
        p = tga->map.data() + 3 * size_t{entry - tga->mapFirst};
      }
      PutRgb(out.picture, x, y, p[2], p[1], p[0]);
      if (bits == 32) out.alpha[static_cast<size_t>(y) * static_cast<size_t>(width) + x] = p[3];
    }
  }
  return out;
}

inline std::optional<ReadBack> ReadPng(const Bytes& file) {
  struct Free {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
  };
  const std::unique_ptr<spng_ctx, Free> ctx(spng_ctx_new(0));
  if (!ctx || spng_set_png_buffer(ctx.get(), file.data(), file.size()) != 0) return {};
  spng_set_image_limits(ctx.get(), 1 << 16, 1 << 16);
  spng_ihdr ihdr{};
  size_t length = 0;
  if (spng_get_ihdr(ctx.get(), &ihdr) != 0 ||
      spng_decoded_image_size(ctx.get(), SPNG_FMT_RGB8, &length) != 0) {
    return {};
  }
  const int channels = ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR         ? 3
                       : ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA ? 4
                       : ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ? 2
                                                                            : 1;
  ReadBack out{BlankPicture(static_cast<int>(ihdr.width), static_cast<int>(ihdr.height)),
               {},
               ihdr.bit_depth * channels};
  if (length != out.picture.rgb.size() ||
      spng_decode_image(ctx.get(), out.picture.rgb.data(), length, SPNG_FMT_RGB8, 0) != 0) {
    return {};
  }
  return out;
}

// libtiff's own RGBA reader, which takes any layout the file may have.
inline std::optional<ReadBack> ReadTiff(const std::string& path) {
  TIFFSetErrorHandler(nullptr);
  TIFFSetWarningHandler(nullptr);
  struct Close {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
  };
  const std::unique_ptr<TIFF, Close> tif(TIFFOpen(path.c_str(), "r"));
  if (!tif) return {};
  uint32_t width = 0, height = 0;
  uint16_t bitsPerSample = 0, samples = 0;
  TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bitsPerSample);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
  if (width == 0 || height == 0 || width > 1 << 16 || height > 1 << 16) return {};
  std::vector<uint32_t> raster(size_t{width} * height);
  if (!TIFFReadRGBAImageOriented(tif.get(), width, height, raster.data(), ORIENTATION_TOPLEFT, 0)) {
    return {};
  }
  ReadBack out{
      BlankPicture(static_cast<int>(width), static_cast<int>(height)), {}, bitsPerSample * samples};
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t p = raster[size_t{y} * width + x];
      PutRgb(out.picture, static_cast<int>(x), static_cast<int>(y),
             static_cast<uint8_t>(TIFFGetR(p)), static_cast<uint8_t>(TIFFGetG(p)),
             static_cast<uint8_t>(TIFFGetB(p)));
    }
  }
  return out;
}

// The first image of a GIF through its colour map (its own, or the screen's).
inline std::optional<ReadBack> ReadGif(const std::string& path) {
  int error = 0;
  struct Close {
    void operator()(GifFileType* gif) const {
      int ignored = 0;
      DGifCloseFile(gif, &ignored);
    }
  };
  const std::unique_ptr<GifFileType, Close> gif(DGifOpenFileName(path.c_str(), &error));
  if (!gif || DGifSlurp(gif.get()) != GIF_OK || gif->ImageCount != 1) return {};
  const SavedImage& image = gif->SavedImages[0];
  const GifImageDesc& desc = image.ImageDesc;
  const ColorMapObject* map = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
  if (map == nullptr || desc.Left != 0 || desc.Top != 0 || desc.Interlace) return {};
  if (desc.Width != gif->SWidth || desc.Height != gif->SHeight) return {};
  ReadBack out{BlankPicture(desc.Width, desc.Height), {}, map->BitsPerPixel};
  for (int y = 0; y < desc.Height; ++y) {
    for (int x = 0; x < desc.Width; ++x) {
      const int index = image.RasterBits[static_cast<size_t>(y) * desc.Width + x];
      if (index >= map->ColorCount) return {};
      const GifColorType& c = map->Colors[index];
      PutRgb(out.picture, x, y, c.Red, c.Green, c.Blue);
    }
  }
  return out;
}

// A JPEG file as TurboJPEG decodes it without smoothing across blocks, so that blocks of one
// colour come back as that colour.
inline std::optional<ReadBack> ReadJpeg(const Bytes& file) {
  const std::unique_ptr<void, FreshHandleDeleter> tj(tjInitDecompress());
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  if (!tj || tjDecompressHeader3(tj.get(), file.data(), file.size(), &width, &height, &subsampling,
                                 &colorspace) != 0) {
    return {};
  }
  if (width <= 0 || height <= 0 || int64_t{width} * height > kMaxPixels) return {};
  ReadBack out{BlankPicture(width, height), {}, subsampling == TJSAMP_GRAY ? 8 : 24};
  if (tjDecompress2(tj.get(), file.data(), file.size(), out.picture.rgb.data(), width, 0, height,
                    TJPF_RGB, TJFLAG_FASTUPSAMPLE) != 0) {
    return {};
  }
  return out;
}

}  // namespace tilvex::oracle
