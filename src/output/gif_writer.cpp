/*
 * Saves a picture as a single-image GIF through giflib, which is loaded at run time. WriteGif
 * first turns the picture into one byte per pixel plus a colour map: pictures of 8 bits or fewer
 * keep their palette, deeper ones are quantized to at most 256 colours. It then sends screen,
 * image and lines to giflib in that order, and WriteToFile passes the encoded bytes on to the
 * AtomicFile. The file must outlive the giflib handle, because closing the handle can still write.
 */
#include <gif_lib.h>

#include <array>
#include <memory>
#include <vector>

#include "output/picture_writers.h"
#include "platform/shared_library.h"

namespace tilvex {

namespace {

// Loaded at the first GIF save, not at start.
struct Giflib {
  SharedLibrary library{"libgif.so.7", "GIF pictures"};
  TILVEX_LIBRARY_FUNCTION(EGifOpen);
  TILVEX_LIBRARY_FUNCTION(EGifCloseFile);
  TILVEX_LIBRARY_FUNCTION(EGifPutScreenDesc);
  TILVEX_LIBRARY_FUNCTION(EGifPutImageDesc);
  TILVEX_LIBRARY_FUNCTION(EGifPutLine);
  TILVEX_LIBRARY_FUNCTION(GifErrorString);
  TILVEX_LIBRARY_FUNCTION(GifMakeMapObject);
  TILVEX_LIBRARY_FUNCTION(GifFreeMapObject);
  TILVEX_LIBRARY_FUNCTION(GifQuantizeBuffer);
  TILVEX_LIBRARY_FUNCTION(GifBitSize);
};

// The static is built once, on the first call, and shared by all later saves.
const Giflib& Gif() {
  static Giflib api;
  return api;
}

// Serves the early returns of WriteGif, where an earlier error is already being reported and the
// result of closing no longer matters.
struct GifCloser {
  void operator()(GifFileType* gif) const {
    int ignored = 0;
    Gif().EGifCloseFile(gif, &ignored);
  }
};
struct MapDeleter {
  void operator()(ColorMapObject* map) const { Gif().GifFreeMapObject(map); }
};
using ColorMap = std::unique_ptr<ColorMapObject, MapDeleter>;

// giflib calls this with encoded bytes and takes a count other than length as a write error.
// UserData is the AtomicFile pointer given to EGifOpen.
int WriteToFile(GifFileType* gif, const GifByteType* data, int length) {
  auto& file = *static_cast<AtomicFile*>(gif->UserData);
  // A negative length would become an enormous size in the cast below.
  if (length < 0) return 0;
  file.Write({data, static_cast<size_t>(length)});
  // The file remembers its failures, so one from an earlier write also stops the encoder here.
  return file.FailureSoFar() ? 0 : length;
}

// The picture as palette indices, top row first, with its colour map.
struct IndexedPicture {
  std::vector<GifByteType> indices;
  ColorMap map;
};

IndexedPicture FromPalette(const TileImage& image) {
  IndexedPicture out;
  const auto width = static_cast<size_t>(image.Width());
  out.indices.resize(width * static_cast<size_t>(image.Height()));
  for (int32_t y = 0; y < image.Height(); ++y) {
    // Each row gets its own slice of the index array: at width 100, row 2 fills entries 200 to
    // 299.
    RowIndices(image, y, std::span(out.indices).subspan(static_cast<size_t>(y) * width, width));
  }
  const std::vector<RgbQuad> palette = FullPalette(image);
  std::vector<GifColorType> colors(palette.size());
  for (size_t i = 0; i < palette.size(); ++i) {
    // RgbQuad stores blue first, a GIF colour red first.
    colors[i] = {palette[i].rgbRed, palette[i].rgbGreen, palette[i].rgbBlue};
  }
  // One-bit pictures still get two entries, the smallest map GIF has.
  out.map.reset(Gif().GifMakeMapObject(static_cast<int>(colors.size()), colors.data()));
  return out;
}

// Median cut down to 256 colours; the map is empty when the quantizer runs out of memory.
IndexedPicture Quantized(const TileImage& image) {
  const auto width = static_cast<size_t>(image.Width());
  const size_t pixels = width * static_cast<size_t>(image.Height());
  // The quantizer wants each channel as a separate plane, so the interleaved rows are split up
  // here.
  std::vector<GifByteType> red(pixels), green(pixels), blue(pixels);
  std::vector<uint8_t> rgb(width * 3);
  for (int32_t y = 0; y < image.Height(); ++y) {
    RowToRgb(image, y, rgb);
    const size_t start = static_cast<size_t>(y) * width;
    for (size_t x = 0; x < width; ++x) {
      red[start + x] = rgb[3 * x];
      green[start + x] = rgb[3 * x + 1];
      blue[start + x] = rgb[3 * x + 2];
    }
  }
  IndexedPicture out;
  out.indices.resize(pixels);
  // Zeroed and full-sized because the map below may take in more entries than the quantizer used:
  // for 200 colours GifBitSize gives 8, and all 256 entries are copied.
  std::array<GifColorType, 256> colors{};
  // Goes in as the most colours allowed and comes back as the number used.
  int colorCount = static_cast<int>(colors.size());
  if (Gif().GifQuantizeBuffer(
          static_cast<unsigned>(image.Width()), static_cast<unsigned>(image.Height()), &colorCount,
          red.data(), green.data(), blue.data(), out.indices.data(), colors.data()) != GIF_OK) {
    return out;
  }
  // A GIF colour map holds a power of two entries; the quantizer may use fewer.
  out.map.reset(Gif().GifMakeMapObject(1 << Gif().GifBitSize(colorCount), colors.data()));
  return out;
}

}  // namespace

std::optional<Failure> WriteGif(const TileImage& image, AtomicFile& file) {
  // Checked before any library function is called, since none can be when loading failed.
  if (Gif().library.Failed()) return Gif().library.Failed();
  // GIF stores both dimensions in 16-bit fields; testing here also avoids building the index array
  // for nothing.
  if (image.Width() > 0xFFFF || image.Height() > 0xFFFF) {
    return Failure::Codec("a GIF picture is at most 65535 pixels wide and high");
  }
  IndexedPicture picture;
  if (image.ColorBits() <= 8) {
    picture = FromPalette(image);
  } else {
    const TrueColorPicture trueColor(image);
    if (!trueColor) return Failure::Codec(kNoMemory);
    picture = Quantized(*trueColor);
  }
  // Covers both branches, as each leaves the map null on failure.
  if (!picture.map) return Failure::Codec(kNoMemory);

  int error = 0;
  std::unique_ptr<GifFileType, GifCloser> gif(Gif().EGifOpen(&file, WriteToFile, &error));
  if (!gif) return Failure::Codec(Gif().GifErrorString(error));
  const int width = image.Width();
  const int height = image.Height();
  // The colour map goes with the screen as the global one; the image passes nullptr for its own
  // and so uses that. The false asks for no interlacing, which lets the lines follow simply from
  // top to bottom.
  if (Gif().EGifPutScreenDesc(gif.get(), width, height, 8, 0, picture.map.get()) == GIF_ERROR ||
      Gif().EGifPutImageDesc(gif.get(), 0, 0, width, height, false, nullptr) == GIF_ERROR) {
    // The message is fetched while gif still owns the handle; GifCloser runs only after the return
    // value is built.
    return Failure::Codec(Gif().GifErrorString(gif->Error));
  }
  for (int y = 0; y < height; ++y) {
    GifByteType* row = picture.indices.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
    if (Gif().EGifPutLine(gif.get(), row, width) == GIF_ERROR)
      return Failure::Codec(Gif().GifErrorString(gif->Error));
  }
  // Closing writes the trailer and frees the handle whatever it returns.
  if (Gif().EGifCloseFile(gif.release(), &error) == GIF_ERROR)
    return Failure::Codec(Gif().GifErrorString(error));
  return std::nullopt;
}

}  // namespace tilvex
