/*
 * Encodes a picture as an LZW-compressed RGB TIFF with libtiff, loaded on first use. WriteTiff
 * opens libtiff on a MemoryStream through the callbacks below, sets the tags, writes the rows from
 * the top and closes the encoder. Only then do the finished bytes go to the file. Errors that
 * libtiff reports on the way are collected in the same stream and become the returned failure.
 */
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "output/picture_writers.h"
#include "platform/shared_library.h"

namespace tilvex {

namespace {

// libtiff and the seven libraries it brings are loaded at the first TIFF save, not at start.
struct Libtiff {
  SharedLibrary library{"libtiff.so.6", "TIFF pictures"};
  TILVEX_LIBRARY_FUNCTION(TIFFOpenOptionsAlloc);
  TILVEX_LIBRARY_FUNCTION(TIFFOpenOptionsFree);
  TILVEX_LIBRARY_FUNCTION(TIFFOpenOptionsSetErrorHandlerExtR);
  TILVEX_LIBRARY_FUNCTION(TIFFOpenOptionsSetWarningHandlerExtR);
  TILVEX_LIBRARY_FUNCTION(TIFFClientOpenExt);
  TILVEX_LIBRARY_FUNCTION(TIFFSetField);
  TILVEX_LIBRARY_FUNCTION(TIFFDefaultStripSize);
  TILVEX_LIBRARY_FUNCTION(TIFFWriteScanline);
  TILVEX_LIBRARY_FUNCTION(TIFFFlush);
  TILVEX_LIBRARY_FUNCTION(TIFFClose);
};

const Libtiff& Tiff() {
  static Libtiff api;
  return api;
}

// libtiff seeks back to fill in offsets, so the file is built in memory and handed to the
// atomic file whole.
struct MemoryStream {
  std::vector<uint8_t> bytes;
  // May lie beyond the end of bytes after a seek: reads there give nothing, and a write fills the
  // gap with zeros.
  uint64_t position = 0;
  std::string error;
};

MemoryStream& StreamOf(thandle_t handle) { return *static_cast<MemoryStream*>(handle); }

tmsize_t ReadProc(thandle_t handle, void* data, tmsize_t size) {
  MemoryStream& s = StreamOf(handle);
  if (size <= 0 || s.position >= s.bytes.size()) return 0;
  const size_t n = std::min(static_cast<size_t>(size), s.bytes.size() - s.position);
  std::memcpy(data, s.bytes.data() + s.position, n);
  s.position += n;
  return static_cast<tmsize_t>(n);
}

tmsize_t WriteProc(thandle_t handle, void* data, tmsize_t size) {
  MemoryStream& s = StreamOf(handle);
  if (size < 0) return -1;
  // With 10 bytes held, writing 4 at position 8 ends at 12 and grows the block to 12. Writing 4 at
  // position 0 ends at 4 and overwrites in place; the block never shrinks.
  const uint64_t end = s.position + static_cast<uint64_t>(size);
  // No exception may cross libtiff's C frames.
  try {
    if (end > s.bytes.size()) s.bytes.resize(end);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  std::memcpy(s.bytes.data() + s.position, data, static_cast<size_t>(size));
  s.position = end;
  return size;
}

toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
  MemoryStream& s = StreamOf(handle);
  uint64_t base = 0;
  if (whence == SEEK_CUR) base = s.position;
  if (whence == SEEK_END) base = s.bytes.size();
  // The offset is unsigned, so a step back arrives as a huge number and the wrapping sum still
  // comes out right: position 100 with an offset of -4 gives 96.
  s.position = base + offset;
  return s.position;
}

// Nothing is released here, because WriteTiff still needs the bytes after the close.
int CloseProc(thandle_t) { return 0; }

toff_t SizeProc(thandle_t handle) { return StreamOf(handle).bytes.size(); }

int MapProc(thandle_t, void**, toff_t*) { return 0; }

void UnmapProc(thandle_t, void*, toff_t) {}

// Keeps the first error for the result instead of printing it.
int OnError(TIFF*, void* user, const char* module, const char* format, va_list args) {
  auto& stream = *static_cast<MemoryStream*>(user);
  if (stream.error.empty()) {
    // A longer message is cut to 511 characters and the terminator.
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    stream.error = module != nullptr ? std::string(module) + ": " + text : text;
  }
  // Non-zero tells libtiff the error is dealt with, so its global handler is not called as well.
  return 1;
}

int OnWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct OptionsDeleter {
  void operator()(TIFFOpenOptions* options) const { Tiff().TIFFOpenOptionsFree(options); }
};
struct TiffCloser {
  void operator()(TIFF* tif) const { Tiff().TIFFClose(tif); }
};

std::string ErrorOf(const MemoryStream& stream) {
  return stream.error.empty() ? "TIFF encoding failed" : stream.error;
}

}  // namespace

std::optional<Failure> WriteTiff(const TileImage& image, AtomicFile& file) {
  const Libtiff& lib = Tiff();
  if (lib.library.Failed()) return lib.library.Failed();
  const TrueColorPicture picture(image);
  if (!picture) return Failure::Codec(kNoMemory);

  // Declared before the options and the encoder, and therefore destroyed after them. On an early
  // return TIFFClose may still write through the callbacks, and the stream must exist then.
  MemoryStream stream;
  std::unique_ptr<TIFFOpenOptions, OptionsDeleter> options(lib.TIFFOpenOptionsAlloc());
  if (!options) return Failure::Codec(kNoMemory);
  lib.TIFFOpenOptionsSetErrorHandlerExtR(options.get(), OnError, &stream);
  lib.TIFFOpenOptionsSetWarningHandlerExtR(options.get(), OnWarning, &stream);
  // "m": no memory mapping, which the stream does not offer.
  std::unique_ptr<TIFF, TiffCloser> tif(
      lib.TIFFClientOpenExt("picture.tif", "wm", &stream, ReadProc, WriteProc, SeekProc, CloseProc,
                            SizeProc, MapProc, UnmapProc, options.get()));
  if (!tif) return Failure::Codec(ErrorOf(stream));

  const auto width = static_cast<uint32_t>(picture->Width());
  const auto height = static_cast<uint32_t>(picture->Height());
  TIFF* t = tif.get();
  // The order matters. The predictor tag is known only once LZW is the compression, and the
  // default strip size is worked out from the row size, so width, sample and planar fields must be
  // set before it. The chain stops at the first refused field.
  const bool fieldsSet = lib.TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width) &&
                         lib.TIFFSetField(t, TIFFTAG_IMAGELENGTH, height) &&
                         lib.TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8) &&
                         lib.TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3) &&
                         lib.TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) &&
                         lib.TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
                         lib.TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) &&
                         lib.TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW) &&
                         lib.TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL) &&
                         lib.TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, lib.TIFFDefaultStripSize(t, 0));
  if (!fieldsSet) return Failure::Codec(ErrorOf(stream));

  std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
  for (uint32_t y = 0; y < height; ++y) {
    // RowToRgb counts rows from the top, which matches the orientation tag; the row has no
    // padding, so 100 pixels take 300 bytes.
    RowToRgb(*picture, static_cast<int32_t>(y), row);
    if (lib.TIFFWriteScanline(t, row.data(), y, 0) < 0) return Failure::Codec(ErrorOf(stream));
  }
  // Flushed explicitly because TIFFClose returns no result, while this call can still report a
  // failed write.
  if (!lib.TIFFFlush(t)) return Failure::Codec(ErrorOf(stream));
  // Closed before the bytes are used, since closing may still write; an error raised there shows
  // only in the stream's text, checked next.
  tif.reset();
  if (!stream.error.empty()) return Failure::Codec(stream.error);
  file.Write(stream.bytes);
  return std::nullopt;
}

}  // namespace tilvex
