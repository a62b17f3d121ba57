// How well two tiles continue each other across a seam, for the automatic assembly.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <vector>

#include "imaging/tile_image.h"

namespace tilvex {

// The outer three rows and columns of one tile, read where its pixels are: copying them out cost
// 3 ms on 100 tiles of 256 px, most of it the first touch of the copy's memory. A view, so the
// image must outlive it; an image of another depth than 24 or 32 bits is converted once, and the
// copies of its strips share the conversion. Empty for an image without pixels.
class BorderStrips {
 public:
  enum Side { kLeft, kRight, kTop, kBottom };

  // One line of a side: its pixels `step` bytes apart, blue, green and red first in each; rows top
  // to bottom, columns left to right.
  struct Line {
    const uint8_t* first = nullptr;
    ptrdiff_t step = 0;
    const uint8_t* operator[](size_t i) const { return first + static_cast<ptrdiff_t>(i) * step; }
  };

  BorderStrips() = default;
  explicit BorderStrips(const TileImage& image);
  // Strips of a temporary image would outlive its pixels.
  explicit BorderStrips(const TileImage&& image) = delete;

  bool empty() const { return m_top == nullptr; }
  int32_t Width() const { return m_width; }
  int32_t Height() const { return m_height; }
  size_t Length(Side side) const {
    return static_cast<size_t>(side == kLeft || side == kRight ? m_height : m_width);
  }
  // The side's outermost line (depth 0) or one of the two inside it (1, 2). A tile one or two
  // pixels across has too few inner lines: the last there is stands in.
  Line LineOf(Side side, int depth) const;

 private:
  int32_t m_width = 0;
  int32_t m_height = 0;
  const uint8_t* m_top = nullptr;  // the top row's first pixel
  ptrdiff_t m_down = 0;            // bytes from one row to the next below it
  ptrdiff_t m_pixelBytes = 0;
  std::shared_ptr<const TileImage> m_converted;
};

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
