// JPEG through TurboJPEG: decoding straight into a picture's bottom-up block.
#pragma once

#include <cstdint>
#include <span>

#include "imaging/tile_image.h"

namespace tilvex {

// Frames larger than this are refused rather than decoded.
inline constexpr int64_t kMaxJpegPixels = 100'000'000;

// Decodes a JPEG stream into a new 24-bit picture (blue, green, red). A grey stream decodes to
// 24 bits as well, so that every tile can be marked, compared and composed alike. A stream that
// decodes with a mere warning (data cut short) still gives its picture. False, with out
// unchanged, for anything else.
bool DecodeJpeg(std::span<const uint8_t> data, TileImage& out);

// The same, into `scratch`'s own pixels when it already is a 24-bit picture of the stream's size,
// else into new ones that it keeps: a caller that needs each picture only for a moment decodes a
// whole page through one block. On false `scratch` may hold anything of that size.
bool DecodeJpegReusing(std::span<const uint8_t> data, TileImage& scratch);

}  // namespace tilvex
