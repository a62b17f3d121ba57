// How well two tiles continue each other across a seam, for the automatic assembly.
#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "imaging/tile_image.h"

namespace tilvex {

// The outer three rows and columns of one tile, as its blue, green and red bytes: a quarter of
// the memory of the floats the measure works in, which it makes as it goes. On 100 tiles of 64 px
// gathering the floats took 3 ms, most of it the first touch of their memory, the bytes 1 ms.
// Empty for an image without pixels.
struct BorderStrips {
  enum Side { kLeft, kRight, kTop, kBottom };

  int32_t width = 0;
  int32_t height = 0;
  // Per side, its outermost line (depth 0) and the two inside it (1, 2), one after the other:
  // left, right, top, bottom; rows top to bottom, columns left to right, 3 bytes a pixel.
  std::vector<uint8_t> pixels;

  size_t Length(Side side) const {
    return static_cast<size_t>(side == kLeft || side == kRight ? height : width);
  }
  const uint8_t* Line(Side side, int depth) const { return pixels.data() + Start(side, depth); }
  uint8_t* Line(Side side, int depth) { return pixels.data() + Start(side, depth); }

 private:
  // Where a line starts in `pixels`, in bytes.
  size_t Start(Side side, int depth) const {
    const auto h = static_cast<size_t>(height), w = static_cast<size_t>(width);
    const auto k = static_cast<size_t>(depth);
    const size_t pixel = side == kLeft    ? k * h
                         : side == kRight ? (3 + k) * h
                         : side == kTop   ? 6 * h + k * w
                                          : 6 * h + (3 + k) * w;
    return 3 * pixel;
  }
};

BorderStrips BorderStripsOf(const TileImage& image);

// Dissimilarity of every ordered pair of tiles in both relations: `right[a * n + b]` for b just
// right of a, `below[a * n + b]` for b just below a. Only sides of equal length are compared;
// other pairs and a tile with itself get kNoSeam. Each value is the sum of two terms, each divided
// by its median over all compared pairs: the Mahalanobis gradient compatibility (the gradient
// across the seam against the gradients along each tile's border) and the error of predicting each
// side's outer line from the other side's outer line and its gradient. The gradient is that of the
// two outer lines, or on a dark page of the two inside them.
struct SeamTable {
  static constexpr float kNoSeam = std::numeric_limits<float>::infinity();

  int32_t count = 0;
  std::vector<float> right, below;

  float Right(int32_t a, int32_t b) const { return right[Index(a, b)]; }
  float Below(int32_t a, int32_t b) const { return below[Index(a, b)]; }

 private:
  size_t Index(int32_t a, int32_t b) const {
    return static_cast<size_t>(a) * static_cast<size_t>(count) + static_cast<size_t>(b);
  }
};

SeamTable MeasureSeams(std::span<const BorderStrips> tiles);

// How much the step across one seam exceeds the steps just inside the two tiles beside it: the
// mean absolute difference across the seam over the mean of those within each tile's outer two
// lines (plus one level, so that flat tiles are not divided by nothing). About 1 where a picture
// goes on across the seam, far more between unrelated images. Needs no other tiles to compare
// with, unlike the table's values. `below` compares a's bottom with b's top, else a's right with
// b's left; the sides must have equal length.
double SeamContrast(const BorderStrips& a, const BorderStrips& b, bool below);

}  // namespace tilvex
