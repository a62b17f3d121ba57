// One group of tiles as the automatic assembly sees it: the seams between its tiles, the grids
// they may fill and the arrangements that are compared.
#pragma once

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "assembly/automatic/seam_measure.h"

namespace tilvex {

// One group of tiles, numbered 0 .. count - 1, with their seams.
struct TileSet {
  static constexpr uint8_t kNarrow = 1;  // narrower than the group's widest tiles
  static constexpr uint8_t kShort = 2;   // lower than the group's tallest tiles

  int32_t count = 0;
  std::vector<float> right, below;  // count x count, as in SeamTable
  // The same, transposed: left[b * count + a] = right[a * count + b], above likewise, so that a
  // tile's seams with every tile on its left (above it) lie side by side.
  std::vector<float> left, above;
  std::vector<int32_t> width, height;
  std::vector<uint8_t> kind;
  // Each tile's best partner on each side and the second smallest dissimilarity there.
  std::vector<int32_t> bestRight, bestLeft, bestBelow, bestAbove;
  std::vector<float> secondRight, secondLeft, secondBelow, secondAbove;
  // How many sides of each tile have a best buddy (each other's best match).
  std::vector<int32_t> buddies;

  float Right(int32_t a, int32_t b) const { return right[Index(a, b)]; }
  float Below(int32_t a, int32_t b) const { return below[Index(a, b)]; }
  // Rows of seams by the other tile: RightOf(a)[u] is Right(a, u), LeftOf(b)[u] is Right(u, b),
  // BelowOf(a)[u] is Below(a, u), AboveOf(b)[u] is Below(u, b).
  const float* RightOf(int32_t a) const { return &right[Index(a, 0)]; }
  const float* LeftOf(int32_t b) const { return &left[Index(b, 0)]; }
  const float* BelowOf(int32_t a) const { return &below[Index(a, 0)]; }
  const float* AboveOf(int32_t b) const { return &above[Index(b, 0)]; }
  size_t Index(int32_t a, int32_t b) const {
    return static_cast<size_t>(a) * static_cast<size_t>(count) + static_cast<size_t>(b);
  }
};

// The tiles `members` of a page's table (indices into it) as a group of their own; kinds are
// relative to the members' widest and tallest tiles.
TileSet MakeTileSet(const SeamTable& table, std::span<const int32_t> members,
                    std::span<const int32_t> widths, std::span<const int32_t> heights);

// A grid for a group: its size and whether its last column (row) holds the narrower (shorter)
// tiles.
struct GridShape {
  int32_t rows = 0;
  int32_t columns = 0;
  bool narrowLastColumn = false;
  bool shortLastRow = false;
  friend bool operator==(const GridShape&, const GridShape&) = default;
};

struct Arrangement {
  GridShape shape;
  std::vector<int32_t> cells;  // rows x columns tiles of the group, -1 for an empty place
  double cost = 0;             // sum of the seams' dissimilarities
};

// Seams between two placed tiles of different lengths count as this much.
inline constexpr double kMismatchedSeam = 50;

inline double SeamCost(float d) {
  return std::isfinite(d) ? static_cast<double>(d) : kMismatchedSeam;
}

// Calls visit(t, u, below) for every seam between two placed tiles of `a`: u right of t, or below
// it when `below`.
template <typename Visit>
void ForEachSeam(const Arrangement& a, Visit&& visit) {
  const int32_t rows = a.shape.rows, columns = a.shape.columns;
  const auto at = [&a, columns](int32_t r, int32_t c) {
    return a.cells[static_cast<size_t>(r * columns + c)];
  };
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < columns; ++c) {
      const int32_t t = at(r, c);
      if (t < 0) continue;
      if (c + 1 < columns && at(r, c + 1) >= 0) visit(t, at(r, c + 1), false);
      if (r + 1 < rows && at(r + 1, c) >= 0) visit(t, at(r + 1, c), true);
    }
  }
}

double ArrangementCost(const TileSet& set, const Arrangement& arrangement);

// Whether tile t may stand at (r, c) of `shape`: narrower tiles in the last column only, shorter
// ones in the last row only.
inline bool FitsPlace(const TileSet& set, const GridShape& shape, int32_t t, int32_t r, int32_t c) {
  const uint8_t kind = set.kind[static_cast<size_t>(t)];
  return ((kind & TileSet::kNarrow) != 0) == (shape.narrowLastColumn && c == shape.columns - 1) &&
         ((kind & TileSet::kShort) != 0) == (shape.shortLastRow && r == shape.rows - 1);
}

// How many seams join two placed tiles of `a`.
inline int32_t SeamCount(const Arrangement& a) {
  int32_t seams = 0;
  ForEachSeam(a, [&seams](int32_t, int32_t, bool) { ++seams; });
  return seams;
}
// How far the shape's width to height, at the group's widest and tallest tiles, goes past 4:1
// either way, in natural log units; 0 within it.
double LongerThanFourToOne(const TileSet& set, const GridShape& shape);
// Average cost per seam, with a mild dislike of grids longer than 4:1, for comparing grids.
double ComparableCost(const TileSet& set, const Arrangement& arrangement);

// Whether b is a's best partner on that side and a is b's.
inline bool BuddiesRight(const TileSet& set, int32_t a, int32_t b) {
  return set.bestRight[static_cast<size_t>(a)] == b && set.bestLeft[static_cast<size_t>(b)] == a;
}
inline bool BuddiesBelow(const TileSet& set, int32_t a, int32_t b) {
  return set.bestBelow[static_cast<size_t>(a)] == b && set.bestAbove[static_cast<size_t>(b)] == a;
}

// The dissimilarity of u on `side` of t: right of it (0), left of it (1), below it (2) or above it
// (3), so that side ^ 1 is the opposite side.
inline float SeamOnSide(const TileSet& set, int32_t t, int32_t u, int side) {
  switch (side) {
    case 0:
      return set.Right(t, u);
    case 1:
      return set.Right(u, t);
    case 2:
      return set.Below(t, u);
    default:
      return set.Below(u, t);
  }
}

// The best dissimilarity t has on `side` with a partner other than u; infinity with none.
inline float RivalOnSide(const TileSet& set, int32_t t, int32_t u, int side) {
  const auto ut = static_cast<size_t>(t);
  const int32_t best[4] = {set.bestRight[ut], set.bestLeft[ut], set.bestBelow[ut],
                           set.bestAbove[ut]};
  const float second[4] = {set.secondRight[ut], set.secondLeft[ut], set.secondBelow[ut],
                           set.secondAbove[ut]};
  if (best[side] == u) return second[side];
  if (best[side] < 0) return std::numeric_limits<float>::infinity();
  return SeamOnSide(set, t, best[side], side);
}

}  // namespace tilvex
