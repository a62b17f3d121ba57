#include "assembly/automatic/buddy_grid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <optional>
#include <utility>
#include <vector>

#include "assembly/automatic/grid_shapes.h"

namespace tilvex {
namespace {

constexpr float kUnrelated = 2.0f;
constexpr float kTrueSeam = 0.1f;

// A rows x columns picture whose tiles stand in the page in the order `order` (page tile k is the
// picture's place order[k]): its own seams cheap, every other pair unrelated, plus `extra` pairs
// of picture places (left, right) that cost less than any true seam.
struct Puzzle {
  int32_t rows, columns;
  std::vector<int32_t> order;
  std::vector<std::pair<int32_t, int32_t>> extraAcross;
};

TileSet SetOf(const Puzzle& p) {
  const int32_t n = p.rows * p.columns;
  std::vector<int32_t> tileAt(static_cast<size_t>(n));
  for (int32_t k = 0; k < n; ++k) tileAt[static_cast<size_t>(p.order[static_cast<size_t>(k)])] = k;
  SeamTable table;
  table.count = n;
  table.right.assign(static_cast<size_t>(n * n), kUnrelated);
  table.below.assign(static_cast<size_t>(n * n), kUnrelated);
  const auto at = [&](int32_t a, int32_t b) {
    return static_cast<size_t>(tileAt[static_cast<size_t>(a)] * n + tileAt[static_cast<size_t>(b)]);
  };
  for (int32_t t = 0; t < n; ++t)
    table.right[at(t, t)] = table.below[at(t, t)] = SeamTable::kNoSeam;
  for (int32_t r = 0; r < p.rows; ++r) {
    for (int32_t c = 0; c < p.columns; ++c) {
      const int32_t place = r * p.columns + c;
      if (c + 1 < p.columns) table.right[at(place, place + 1)] = kTrueSeam;
      if (r + 1 < p.rows) table.below[at(place, place + p.columns)] = kTrueSeam;
    }
  }
  for (const auto& [left, right] : p.extraAcross) table.right[at(left, right)] = kTrueSeam / 2;
  std::vector<int32_t> members(static_cast<size_t>(n));
  std::iota(members.begin(), members.end(), 0);
  return MakeTileSet(table, members, std::vector<int32_t>(static_cast<size_t>(n), 64),
                     std::vector<int32_t>(static_cast<size_t>(n), 64));
}

// The picture's places of the arrangement's tiles, row by row.
std::vector<int32_t> PlacesOf(const Arrangement& a, const Puzzle& p) {
  std::vector<int32_t> places;
  for (int32_t t : a.cells) places.push_back(p.order[static_cast<size_t>(t)]);
  return places;
}

std::vector<int32_t> Shuffled(int32_t n) {
  std::vector<int32_t> order(static_cast<size_t>(n));
  // A fixed permutation: place k of the picture is page tile (k * 7 + 3) mod n.
  for (int32_t k = 0; k < n; ++k) order[static_cast<size_t>((k * 7 + 3) % n)] = k;
  return order;
}

TEST(BuddyGrid, TakesTheGridItsBuddiesLayOutEvenWithAPairAcrossItsEdges) {
  struct Case {
    const char* what;
    Puzzle puzzle;
  };
  const Case cases[] = {
      {"in page order", {4, 5, Shuffled(20), {}}},
      {"the last tile of row 0 best matching the first of row 2", {4, 5, Shuffled(20), {{4, 10}}}},
      {"two such pairs", {3, 6, Shuffled(18), {{5, 6}, {17, 0}}}},
      {"the least grid", {2, 2, Shuffled(4), {}}},
  };
  for (const Case& c : cases) {
    const TileSet set = SetOf(c.puzzle);
    const std::optional<Arrangement> grid = GridOfBestBuddies(set, GridShapesFor(set));
    ASSERT_TRUE(grid) << c.what;
    EXPECT_EQ(grid->shape.rows, c.puzzle.rows) << c.what;
    EXPECT_EQ(grid->shape.columns, c.puzzle.columns) << c.what;
    std::vector<int32_t> truth(static_cast<size_t>(c.puzzle.rows * c.puzzle.columns));
    std::iota(truth.begin(), truth.end(), 0);
    EXPECT_EQ(PlacesOf(*grid, c.puzzle), truth) << c.what;
    EXPECT_DOUBLE_EQ(grid->cost, ArrangementCost(set, *grid)) << c.what;
  }
}

TEST(BuddyGrid, LeavesToTheSearchWhatItsBuddiesDoNotFix) {
  struct Case {
    const char* what;
    Puzzle puzzle;
  };
  // Every row's end best matching its own start: the pairs close squares round a cylinder, and
  // which line is the picture's edge is the search's to find.
  std::vector<std::pair<int32_t, int32_t>> cylinder;
  for (int32_t r = 0; r < 4; ++r) cylinder.push_back({r * 5 + 4, r * 5});
  const Case cases[] = {
      {"a cylinder", {4, 5, Shuffled(20), cylinder}},
      {"rows 0 and 1 round a cylinder", {4, 5, Shuffled(20), {{4, 0}, {9, 5}}}},
      {"rows 1 and 2 round a cylinder", {4, 5, Shuffled(20), {{9, 5}, {14, 10}}}},
      {"rows 2 and 3 round a cylinder", {4, 5, Shuffled(20), {{14, 10}, {19, 15}}}},
      {"two tiles, each the other's best on every side", {1, 2, Shuffled(2), {}}},
      {"a strip, whose pairs close no square", {1, 14, Shuffled(14), {}}},
  };
  for (const Case& c : cases) {
    const TileSet set = SetOf(c.puzzle);
    EXPECT_FALSE(GridOfBestBuddies(set, GridShapesFor(set))) << c.what;
  }
}

// Where a tile's only buddies would put it outside the grid of the page's sizes, nothing: a
// narrower tile stands in the last column only.
TEST(BuddyGrid, KeepsNarrowerTilesInTheLastColumn) {
  const Puzzle puzzle{4, 4, Shuffled(16), {}};
  TileSet set = SetOf(puzzle);
  ASSERT_TRUE(GridOfBestBuddies(set, GridShapesFor(set)));
  // The tile at the picture's place 5 (row 1, column 1) made narrower, as a last column's would be.
  const int32_t tile = static_cast<int32_t>(std::find(puzzle.order.begin(), puzzle.order.end(), 5) -
                                            puzzle.order.begin());
  set.kind[static_cast<size_t>(tile)] = TileSet::kNarrow;
  const GridShape shapes[] = {{4, 4, true, false}};
  EXPECT_FALSE(GridOfBestBuddies(set, shapes));
}

}  // namespace
}  // namespace tilvex
