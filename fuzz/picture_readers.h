// Reads a saved picture back into RGB (and alpha, where the file keeps one) through each format's
// own library: libspng, libtiff and giflib, TurboJPEG through the oracle; BMP and TGA by the small
// readers here, written from the file layouts and not from the program's writers.
#pragma once

#include <gif_lib.h>
#include <spng.h>
#include <tiffio.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "oracles.h"

namespace tilvex::oracle {

// Turns a saved picture, given as bytes (BMP, TGA, PNG) or as a path (TIFF, GIF), into one common
// form: RGB rows, top first and without padding, that a caller can compare byte for byte. Each
// reader checks the header, allocates the result with BlankPicture and then fills it, most through
// PutRgb and PNG by decoding straight into the buffer. A file that is malformed or outside the
// supported subset gives an empty optional, not a partial picture. Alpha is filled only by the BMP
// and TGA readers, and only at 32 bits.
struct ReadBack {
  Picture picture;
  // One byte per pixel, top row first; empty when the file keeps no alpha.
  Bytes alpha;
};

// A masked channel of a 16-bit pixel widened to 8 bits, rounded to the nearest.
inline uint8_t WidenChannel(uint32_t pixel, uint32_t mask) {
  // An absent channel reads as 0. Without this exit the trailing-zero count would be 32, too large
  // a shift for 32 bits, and max could not serve as a divisor.
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  // The mask's bits must be contiguous for this to be the channel's largest value. With mask
  // 0x7C00 the shift is 10 and max is 31, so a channel value of 16 gives 16 * 255 / 31 = 131.6,
  // stored as 132.
  const uint32_t max = mask >> shift;
  return static_cast<uint8_t>(std::lround(((pixel & mask) >> shift) * 255.0 / max));
}

// Neither helper checks bounds, so callers compare the file size first. The bytes 34 12 (hex) read
// as 0x1234.
inline uint32_t Le16(const Bytes& b, size_t at) { return b[at] | uint32_t{b[at + 1]} << 8; }
inline uint32_t Le32(const Bytes& b, size_t at) { return Le16(b, at) | Le16(b, at + 2) << 16; }

inline Picture BlankPicture(int width, int height) {
  return {width, height, Bytes(static_cast<size_t>(width) * static_cast<size_t>(height) * 3)};
}

inline void PutRgb(Picture& p, int x, int y, uint8_t r, uint8_t g, uint8_t b) {
  // The caller keeps x and y inside the picture. At width 5, pixel (2, 1) starts at byte (1 * 5 +
  // 2) * 3 = 21.
  uint8_t* at = p.rgb.data() + (static_cast<size_t>(y) * static_cast<size_t>(p.width) + x) * 3;
  at[0] = r, at[1] = g, at[2] = b;
}

// Windows bitmaps with a 40-byte header: 1, 4 and 8 bits through the colour table, 16 bits
// through BI_BITFIELDS masks (5-5-5 without them), 24 and 32 bits blue-green-red(-fourth byte).
inline std::optional<ReadBack> ReadBmp(const Bytes& file) {
  // 54 is the 14-byte file header plus the 40-byte info header. The size test comes first, so the
  // fixed-offset header reads stay inside the file.
  if (file.size() < 54 || file[0] != 'B' || file[1] != 'M' || Le32(file, 14) != 40) return {};
  const auto offset = Le32(file, 10);
  const auto width = static_cast<int32_t>(Le32(file, 18));
  const auto height = static_cast<int32_t>(Le32(file, 22));
  const auto bits = Le16(file, 28);
  const auto compression = Le32(file, 30);
  // Height is signed, and a negative one, which marks a top-first bitmap, is refused here; the row
  // arithmetic below relies on bottom-first storage.
  if (width <= 0 || height <= 0 || width > 1 << 16 || height > 1 << 16) return {};
  // Rows are padded to a multiple of four bytes: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32
  // = 4 words, so 16 bytes.
  const size_t stride = (static_cast<size_t>(width) * bits + 31) / 32 * 4;
  if (offset + stride * static_cast<size_t>(height) > file.size()) return {};
  uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};
  if (bits == 16 && compression == 3) {
    // The masks follow the info header directly, in the order red, green, blue.
    for (int i = 0; i < 3; ++i) masks[i] = Le32(file, 54 + 4 * static_cast<size_t>(i));
  } else if (compression != 0) {
    return {};
  }
  // Space for the full table of 2^bits entries is required before the pixels, so whatever index a
  // pixel holds, its entry can be read without a further check.
  const size_t paletteSize = bits <= 8 ? size_t{1} << bits : 0;
  if (54 + paletteSize * 4 > offset) return {};

  ReadBack out{BlankPicture(width, height), {}};
  if (bits == 32) out.alpha.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = file.data() + offset + stride * static_cast<size_t>(height - 1 - y);
    for (int32_t x = 0; x < width; ++x) {
      if (bits <= 8) {
        const size_t bit = static_cast<size_t>(x) * bits;
        // The leftmost pixel sits in the highest bits of its byte. At 4 bits, x = 3 starts at bit
        // 12: byte 1, shift 8 - 4 - 4 = 0, hence the low half.
        const unsigned index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
        const uint8_t* c = file.data() + 54 + 4 * size_t{index};
        PutRgb(out.picture, x, y, c[2], c[1], c[0]);
      } else if (bits == 16) {
        const uint32_t v = row[2 * x] | uint32_t{row[2 * x + 1]} << 8;
        PutRgb(out.picture, x, y, WidenChannel(v, masks[0]), WidenChannel(v, masks[1]),
               WidenChannel(v, masks[2]));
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

// Uncompressed Targa: colour-mapped (type 1, 8-bit indices into 24-bit entries) or true colour
// (type 2, 24 or 32 bits with alpha), rows top first or bottom first as the descriptor says.
inline std::optional<ReadBack> ReadTga(const Bytes& file) {
  if (file.size() < 18) return {};
  const uint8_t idLength = file[0], type = file[2];
  const uint32_t mapFirst = Le16(file, 3), mapLength = Le16(file, 5);
  const uint8_t mapBits = file[7];
  const auto width = static_cast<int>(Le16(file, 12));
  const auto height = static_cast<int>(Le16(file, 14));
  const uint8_t bits = file[16];
  const bool topFirst = (file[17] & 0x20) != 0;
  if (width == 0 || height == 0) return {};
  size_t at = 18 + size_t{idLength};
  const size_t mapStart = at;
  // A colour map is skipped whenever the header declares one, even for true colour, or the pixels
  // would be read from the wrong place. Entry sizes round up to whole bytes, so 15 bits take 2.
  if (file[1] == 1) at += size_t{mapLength} * ((mapBits + 7) / 8);
  if (type == 1 && (bits != 8 || mapBits != 24 || file[1] != 1)) return {};
  if (type == 2 && bits != 24 && bits != 32) return {};
  if (type != 1 && type != 2) return {};
  const size_t pixelBytes = bits / 8;
  // This also covers the map, since at already lies past it; neither the entry lookup nor the
  // pixel loop needs its own bounds check.
  if (at + pixelBytes * static_cast<size_t>(width) * static_cast<size_t>(height) > file.size()) {
    return {};
  }
  ReadBack out{BlankPicture(width, height), {}};
  if (bits == 32) out.alpha.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int row = 0; row < height; ++row) {
    // The read position only moves forward through the file; just the target row is mirrored. With
    // height 3 and bottom-first storage, file rows 0, 1, 2 land on y = 2, 1, 0.
    const int y = topFirst ? row : height - 1 - row;
    for (int x = 0; x < width; ++x, at += pixelBytes) {
      if (type == 1) {
        const uint32_t entry = file[at];
        // Indices count from mapFirst, not from 0: with mapFirst 16 and mapLength 4, only 16 to 19
        // are valid. Testing the lower bound first keeps the unsigned subtraction from wrapping.
        if (entry < mapFirst || entry - mapFirst >= mapLength) return {};
        const uint8_t* c = file.data() + mapStart + 3 * size_t{entry - mapFirst};
        PutRgb(out.picture, x, y, c[2], c[1], c[0]);
      } else {
        PutRgb(out.picture, x, y, file[at + 2], file[at + 1], file[at]);
        if (bits == 32) {
          out.alpha[static_cast<size_t>(y) * static_cast<size_t>(width) + x] = file[at + 3];
        }
      }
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
  // Set before the header is read, so that an oversized picture is refused before its buffer is
  // allocated.
  spng_set_image_limits(ctx.get(), 1 << 16, 1 << 16);
  spng_ihdr ihdr{};
  size_t length = 0;
  if (spng_get_ihdr(ctx.get(), &ihdr) != 0 ||
      spng_decoded_image_size(ctx.get(), SPNG_FMT_RGB8, &length) != 0) {
    return {};
  }
  ReadBack out{BlankPicture(static_cast<int>(ihdr.width), static_cast<int>(ihdr.height)), {}};
  // The library's size must match the buffer exactly, because the decoder writes the whole picture
  // there in one call.
  if (length != out.picture.rgb.size() ||
      spng_decode_image(ctx.get(), out.picture.rgb.data(), length, SPNG_FMT_RGB8, 0) != 0) {
    return {};
  }
  return out;
}

// libtiff's own RGBA reader, which takes any layout the file may have.
inline std::optional<ReadBack> ReadTiff(const std::string& path) {
  // These handlers are global to the process, so libtiff stays silent after this call too;
  // failures show only through return values.
  TIFFSetErrorHandler(nullptr);
  TIFFSetWarningHandler(nullptr);
  struct Close {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
  };
  const std::unique_ptr<TIFF, Close> tif(TIFFOpen(path.c_str(), "r"));
  if (!tif) return {};
  // Starting from zero makes a missing size tag fail the check below.
  uint32_t width = 0, height = 0;
  TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
  if (width == 0 || height == 0 || width > 1 << 16 || height > 1 << 16) return {};
  std::vector<uint32_t> raster(size_t{width} * height);
  // The orientation is explicit because libtiff's plain RGBA call puts the bottom row first, which
  // would flip the picture.
  if (!TIFFReadRGBAImageOriented(tif.get(), width, height, raster.data(), ORIENTATION_TOPLEFT, 0)) {
    return {};
  }
  ReadBack out{BlankPicture(static_cast<int>(width), static_cast<int>(height)), {}};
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
  // DGifCloseFile takes an error pointer besides the handle, so it needs this wrapper to serve as
  // a deleter, which then runs on every early return.
  struct Close {
    void operator()(GifFileType* gif) const {
      int ignored = 0;
      DGifCloseFile(gif, &ignored);
    }
  };
  const std::unique_ptr<GifFileType, Close> gif(DGifOpenFileName(path.c_str(), &error));
  if (!gif || DGifSlurp(gif.get()) != GIF_OK || gif->ImageCount < 1) return {};
  const SavedImage& image = gif->SavedImages[0];
  const GifImageDesc& desc = image.ImageDesc;
  const ColorMapObject* map = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
  if (map == nullptr || desc.Left != 0 || desc.Top != 0 || desc.Interlace) return {};
  // The image must cover the whole screen, so its raster coordinates are picture coordinates and
  // no pixel is left without a colour.
  if (desc.Width != gif->SWidth || desc.Height != gif->SHeight) return {};
  ReadBack out{BlankPicture(desc.Width, desc.Height), {}};
  for (int y = 0; y < desc.Height; ++y) {
    for (int x = 0; x < desc.Width; ++x) {
      const int index = image.RasterBits[static_cast<size_t>(y) * desc.Width + x];
      // A map may hold fewer than 256 colours, so a raster byte can point past its end; a map of 4
      // accepts 0 to 3.
      if (index >= map->ColorCount) return {};
      const GifColorType& c = map->Colors[index];
      PutRgb(out.picture, x, y, c.Red, c.Green, c.Blue);
    }
  }
  return out;
}

}  // namespace tilvex::oracle
