// The grids a group's tile sizes allow, and the pictures whose grid the sizes alone fix.
//
// A server cuts a picture into tiles of one size, except that the last column may be narrower and
// the last row shorter; the one tile that is both sits in the corner. A corner tile w x h, with
// tiles w x H (the last column) and W x h (the last row) beside tiles W x H, fixes the grid:
// rows = 1 + the count of w x H, columns = 1 + the count of W x h, and it takes exactly
// (rows - 1) x (columns - 1) tiles of W x H. Four tiles of four such sizes are always their one
// 2 x 2. Without a corner, a last column of n tiles w x H fixes the rows at n and takes as many
// whole rows of W x H tiles as there are; a last row likewise fixes the columns. Last columns of
// two widths beside one full size are two pictures, which share its tiles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "assembly/automatic/tile_set.h"

namespace tilvex {

// The grids the group's sizes allow: exactly one when narrower or shorter tiles give the count of
// rows or columns, else one per factorisation of the tile count. Empty when the sizes fit no grid.
std::vector<GridShape> GridShapesFor(const TileSet& set);

struct SizeFixedPicture {
  int32_t rows = 0;
  int32_t columns = 0;
  // The tiles of the last column and row: every tile of those sizes.
  std::vector<int32_t> edges;
  // The corner tile, or -1 when the picture has only a narrower last column or a shorter last row.
  int32_t corner = -1;
  bool narrowLastColumn = false;
  bool shortLastRow = false;
  // Every tile of the full size; the grid takes `fullNeeded` of them, so any more are strays or
  // another picture's, to be told apart by their seams.
  std::vector<int32_t> full;
  int32_t fullNeeded = 0;
  // Without a corner tile the same sizes also fit this picture beside an even one of its tile
  // size, which only the seams tell apart.
  bool mayHoldAnother = false;
};

// Pictures whose last columns (rows) differ in width (height) beside tiles of one full size.
struct SharedFullPictures {
  // Per picture, its narrower last column (shorter last row), fixing its rows (columns).
  std::vector<std::vector<int32_t>> edges;
  bool lastColumns = true;
  std::vector<int32_t> full;
  // Each way of sharing every full tile among them: per picture, its count of full columns
  // (rows).
  std::vector<std::vector<int32_t>> shares;
};

// Pictures that share a full size are tried in at most this many ways of sharing it.
inline constexpr size_t kMostShares = 32;

// The pictures among `members` (indices into `widths` and `heights`) that the sizes fix, those with
// a corner first, fewest spare full tiles first. A corner that fits two full sizes, or a last
// column or row whose count fits no grid with the full tiles there are, fixes nothing.
std::vector<SizeFixedPicture> SizeFixedPictures(std::span<const int32_t> members,
                                                std::span<const int32_t> widths,
                                                std::span<const int32_t> heights);

// The groups of pictures that share one full size among `members`, each with at most
// `mostShares` ways of sharing it.
std::vector<SharedFullPictures> PicturesSharingAFullSize(std::span<const int32_t> members,
                                                         std::span<const int32_t> widths,
                                                         std::span<const int32_t> heights,
                                                         size_t mostShares);

}  // namespace tilvex
