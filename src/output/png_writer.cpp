/*
 * Encodes a picture as an 8-bit RGB PNG with libspng, whose functions are reached through a table
 * loaded on first use. WritePng hands the encoder one converted row at a time, and the encoder
 * passes its output to the file through WriteToFile. A file failure travels back as an encoder
 * error, which stops the row loop.
 */
#include <spng.h>

#include <memory>
#include <vector>

#include "output/picture_writers.h"
#include "platform/shared_library.h"

namespace tilvex {

namespace {

// Loaded at the first PNG save, not at start.
struct Libspng {
  SharedLibrary library{"libspng.so.0", "PNG pictures"};
  TILVEX_LIBRARY_FUNCTION(spng_ctx_new);
  TILVEX_LIBRARY_FUNCTION(spng_ctx_free);
  TILVEX_LIBRARY_FUNCTION(spng_set_png_stream);
  TILVEX_LIBRARY_FUNCTION(spng_set_ihdr);
  TILVEX_LIBRARY_FUNCTION(spng_encode_image);
  TILVEX_LIBRARY_FUNCTION(spng_encode_row);
  TILVEX_LIBRARY_FUNCTION(spng_strerror);
};

const Libspng& Spng() {
  static Libspng api;
  return api;
}

struct SpngDeleter {
  void operator()(spng_ctx* ctx) const { Spng().spng_ctx_free(ctx); }
};

int WriteToFile(spng_ctx*, void* user, void* data, size_t length) {
  auto& file = *static_cast<AtomicFile*>(user);
  file.Write({static_cast<const uint8_t*>(data), length});
  // Write returns nothing that is used here, so the file is asked after each block; a non-zero
  // answer makes the encoder stop.
  return file.FailureSoFar() ? SPNG_IO_ERROR : 0;
}

}  // namespace

std::optional<Failure> WritePng(const TileImage& image, AtomicFile& file) {
  const Libspng& lib = Spng();
  if (lib.library.Failed()) return lib.library.Failed();
  const TrueColorPicture picture(image);
  if (!picture) return Failure::Codec(kNoMemory);
  std::unique_ptr<spng_ctx, SpngDeleter> ctx(lib.spng_ctx_new(SPNG_CTX_ENCODER));
  if (!ctx) return Failure::Codec(kNoMemory);

  spng_ihdr ihdr{};
  ihdr.width = static_cast<uint32_t>(picture->Width());
  ihdr.height = static_cast<uint32_t>(picture->Height());
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
  int rc = lib.spng_set_png_stream(ctx.get(), WriteToFile, &file);
  if (rc == 0) rc = lib.spng_set_ihdr(ctx.get(), &ihdr);
  // Row by row, so that a large picture is never held twice in memory.
  if (rc == 0) {
    // No pixels are passed: the progressive flag only prepares the encoder for the rows that
    // follow, in the layout the header declares.
    rc = lib.spng_encode_image(ctx.get(), nullptr, 0, SPNG_FMT_PNG,
                               SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE);
  }
  std::vector<uint8_t> row(static_cast<size_t>(picture->Width()) * 3);
  // SPNG_EOI is not zero, so the last row's success leaves the loop too.
  for (int32_t y = 0; rc == 0 && y < picture->Height(); ++y) {
    RowToRgb(*picture, y, row);
    rc = lib.spng_encode_row(ctx.get(), row.data(), row.size());
  }
  // The last row ends the image and writes the closing chunks.
  if (rc != SPNG_EOI) return Failure::Codec(rc == 0 ? "image not finished" : lib.spng_strerror(rc));
  return std::nullopt;
}

}  // namespace tilvex
