// The search behind the automatic assembly: one set of tiles arranged on a grid, by greedy growth
// from confident placements and local refinement, under the rules of cut pictures (a narrower
// tile only in the last column, a shorter one only in the last row).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "assembly/seam_measure.h"

namespace tilvex {

using Clock = std::chrono::steady_clock;

// One set of tiles, numbered 0 .. count - 1, with their seams.
struct TileSet {
  static constexpr uint8_t kNarrow = 1;  // narrower than the set's widest tiles
  static constexpr uint8_t kShort = 2;   // lower than the set's tallest tiles

  int32_t count = 0;
  std::vector<float> right, below;  // count x count, as in SeamTable
  std::vector<int32_t> width, height;
  std::vector<uint8_t> kind;
  // Each tile's best partner on each side and the second smallest dissimilarity there.
  std::vector<int32_t> bestRight, bestLeft, bestBelow, bestAbove;
  std::vector<float> secondRight, secondLeft, secondBelow, secondAbove;
  // How many sides of each tile have a best buddy (each other's best match).
  std::vector<int32_t> buddies;

  float Right(int32_t a, int32_t b) const { return right[Index(a, b)]; }
  float Below(int32_t a, int32_t b) const { return below[Index(a, b)]; }
  size_t Index(int32_t a, int32_t b) const {
    return static_cast<size_t>(a) * static_cast<size_t>(count) + static_cast<size_t>(b);
  }
};

// The tiles `members` of a page's table (indices into it) as a set of their own; kinds are
// relative to the members' widest and tallest tiles.
TileSet MakeTileSet(const SeamTable& table, std::span<const int32_t> members,
                    std::span<const int32_t> widths, std::span<const int32_t> heights);

// A grid for the set: its size and whether its last column (row) holds the narrower (shorter)
// tiles.
struct GridShape {
  int32_t rows = 0;
  int32_t columns = 0;
  bool narrowLastColumn = false;
  bool shortLastRow = false;
  friend bool operator==(const GridShape&, const GridShape&) = default;
};

// The grids the set's sizes allow: exactly one when narrower or shorter tiles give the count of
// rows or columns, else one per factorisation of the tile count. Empty when the sizes fit no grid.
std::vector<GridShape> GridShapesFor(const TileSet& set);

struct Arrangement {
  GridShape shape;
  std::vector<int32_t> cells;  // rows x columns tiles of the set, -1 for an empty place
  double cost = 0;             // sum of the seams' dissimilarities
};

// Seams between two placed tiles of different lengths count as this much.
inline constexpr double kMismatchedSeam = 50;

double ArrangementCost(const TileSet& set, const Arrangement& arrangement);
// Average cost per seam, with a mild dislike of grids longer than 4:1, for comparing grids.
double ComparableCost(const TileSet& set, const Arrangement& arrangement);
// Share of seams between two tiles that join best buddies.
double BuddyShare(const TileSet& set, const Arrangement& arrangement);

// How growth picks the next placement: the (free place, tile) pair of highest two-sided
// confidence, or of the lowest seams.
enum class Growth { kConfident, kCheapest };

// Grows an arrangement of `shape` (one of GridShapesFor(set)) from `start`, one placement at a
// time, until every tile has its place.
Arrangement GrowFrom(const TileSet& set, const GridShape& shape, int32_t start,
                     Growth growth = Growth::kConfident);

// Grows `shape` in a frame of exactly its size from `start` placed at `row`, `column`, taking
// the tiles that fit best until every place is filled; the set may hold more tiles than places,
// and those left over stay out.
Arrangement GrowInFrame(const TileSet& set, const GridShape& shape, int32_t start, int32_t row,
                        int32_t column, Growth growth = Growth::kConfident);

// The tiles that grow together from `start` on an unbounded board while the placements stay
// plausible: one picture's worth of a page that may hold several. A strictness above 1 stops the
// growth at seams proportionally less bad.
std::vector<int32_t> GrowSegment(const TileSet& set, int32_t start, float strictness = 1);

// Improves an arrangement in place (exchanges of equal tiles, cyclic shifts of rows and columns,
// the largest best-buddy segment moved to every offset with the rest grown again) until nothing
// improves or the deadline passes.
void Refine(const TileSet& set, Arrangement& arrangement, Clock::time_point deadline);

// Whether an arrangement holds seams that no single picture would: a straight line between two
// columns (rows) whose seams average worse than a typical unrelated pair, join no best buddies and
// are much worse than their tiles' runner-up partners, or several such seams anywhere.
bool LooksLikeSeveralPictures(const TileSet& set, const Arrangement& arrangement);

// The best arrangement of the whole set within the deadline; nothing when the sizes fit no grid.
std::optional<Arrangement> SolveTileSet(const TileSet& set, Clock::time_point deadline);

}  // namespace tilvex
