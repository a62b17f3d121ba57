#include "assembly/auto_assembly.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <numeric>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "assembly/automatic/annealing.h"
#include "assembly/automatic/confidence.h"
#include "assembly/automatic/cost_rows.h"
#include "assembly/automatic/grid_shapes.h"
#include "assembly/automatic/growth.h"
#include "assembly/automatic/merging.h"
#include "assembly/automatic/refinement.h"
#include "assembly/automatic/seam_measure.h"
#include "assembly/automatic/search.h"
#include "assembly/automatic/several_pictures.h"
#include "tiles/segment_scanner.h"

namespace tilvex {
namespace {

// These tests check answers, not speed: the search gets all the time it needs, so that a slow
// sanitizer build on a busy machine finds what a release build finds within its budget.
constexpr std::chrono::minutes kAllTheTime{10};

// Crops of real photographs (see tests/fixtures/README.md).
TileImage Fixture(const std::string& name) {
  TileImage image;
  EXPECT_TRUE(image.LoadFromFile(std::string(TILVEX_FIXTURE_DIR) + "/" + name)) << name;
  return image;
}

TileImage CropOf(const TileImage& picture, int32_t x, int32_t y, int32_t width, int32_t height) {
  TileImage tile;
  tile.Create(width, height, 24);
  for (int32_t r = 0; r < height; ++r)
    std::memcpy(tile.RowAddress(r), picture.PixelAddress(x, y + r), static_cast<size_t>(width) * 3);
  return tile;
}

bool SamePixels(const TileImage& a, const TileImage& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  for (int32_t y = 0; y < a.Height(); ++y) {
    if (std::memcmp(a.RowAddress(y), b.RowAddress(y), static_cast<size_t>(a.Width()) * 3) != 0)
      return false;
  }
  return true;
}

// A picture cut the way servers cut: tiles of `tile` pixels, the last column and row taking what
// is left. `place[k]` is the grid place (row by row) of tiles[k], which come in a shuffled order.
struct Cut {
  int32_t rows = 0, columns = 0;
  std::vector<TileImage> tiles;
  std::vector<int32_t> place;
};

Cut CutPicture(const TileImage& picture, int32_t tileWidth, int32_t tileHeight, uint32_t seed) {
  Cut cut;
  cut.columns = (picture.Width() + tileWidth - 1) / tileWidth;
  cut.rows = (picture.Height() + tileHeight - 1) / tileHeight;
  std::vector<int32_t> order(static_cast<size_t>(cut.rows * cut.columns));
  std::iota(order.begin(), order.end(), 0);
  std::shuffle(order.begin(), order.end(), std::mt19937(seed));
  for (int32_t p : order) {
    const int32_t x = (p % cut.columns) * tileWidth, y = (p / cut.columns) * tileHeight;
    cut.tiles.push_back(CropOf(picture, x, y, std::min(tileWidth, picture.Width() - x),
                               std::min(tileHeight, picture.Height() - y)));
    cut.place.push_back(p);
  }
  return cut;
}

Cut CutPicture(const TileImage& picture, int32_t tile, uint32_t seed) {
  return CutPicture(picture, tile, tile, seed);
}

// The images as one group, measured as the automatic assembly measures a page.
TileSet TileSetOf(std::span<const TileImage> images) {
  std::vector<BorderStrips> strips;
  std::vector<int32_t> members, widths, heights;
  for (const TileImage& tile : images) {
    members.push_back(static_cast<int32_t>(strips.size()));
    strips.emplace_back(tile);
    widths.push_back(tile.Width());
    heights.push_back(tile.Height());
  }
  return MakeTileSet(MeasureSeams(strips), members, widths, heights);
}

TileSet TileSetOf(const Cut& cut) { return TileSetOf(cut.tiles); }

// The grid that puts every tile of `cut`, numbered from `first` in the page, at its place.
std::vector<int32_t> TruePlacement(const Cut& cut, int32_t first = 0) {
  std::vector<int32_t> grid(cut.place.size(), -1);
  for (size_t k = 0; k < cut.place.size(); ++k)
    grid[static_cast<size_t>(cut.place[k])] = first + static_cast<int32_t>(k);
  return grid;
}

// The cut's tiles at their places, with its cost; a narrower last column or shorter last row
// where the picture's size leaves one.
Arrangement TrueArrangement(const Cut& cut, const TileSet& set) {
  Arrangement truth;
  const auto last = static_cast<size_t>(cut.rows * cut.columns - 1);
  const int32_t corner = TruePlacement(cut)[last];
  truth.shape = {cut.rows, cut.columns,
                 (set.kind[static_cast<size_t>(corner)] & TileSet::kNarrow) != 0,
                 (set.kind[static_cast<size_t>(corner)] & TileSet::kShort) != 0};
  truth.cells = TruePlacement(cut);
  truth.cost = ArrangementCost(set, truth);
  return truth;
}

struct PhotoCase {
  const char* name;
  const char* fixture;
  int32_t x, y, width, height;  // the part of the fixture cut up
  int32_t tile;
  int32_t rows, columns;
};

class SolvesRealPhotos : public testing::TestWithParam<PhotoCase> {};

TEST_P(SolvesRealPhotos, ShuffledTilesComeBackInPlace) {
  const PhotoCase& c = GetParam();
  const TileImage picture = CropOf(Fixture(c.fixture), c.x, c.y, c.width, c.height);
  const Cut cut = CutPicture(picture, c.tile, 11);
  ASSERT_EQ(cut.rows, c.rows);
  ASSERT_EQ(cut.columns, c.columns);

  const AutoResult result = AssembleAutomatically(cut.tiles, kAllTheTime);
  ASSERT_EQ(result.pictures.size(), 1u);
  const AutoPicture& found = result.pictures[0];
  EXPECT_EQ(found.rows, c.rows);
  EXPECT_EQ(found.columns, c.columns);
  EXPECT_EQ(found.placement, TruePlacement(cut));
  EXPECT_EQ(found.width, c.width);
  EXPECT_EQ(found.height, c.height);
  EXPECT_GE(found.confidence, kLowConfidence) << "a right picture is not flagged";
  EXPECT_TRUE(result.unplaced.empty());
  EXPECT_TRUE(SamePixels(ComposeAutoPicture(cut.tiles, found), picture));

  const AutoResult again = AssembleAutomatically(cut.tiles, kAllTheTime);
  ASSERT_EQ(again.pictures.size(), 1u);
  EXPECT_EQ(again.pictures[0].placement, found.placement) << "the same input, the same answer";
}

// Blocks joined along their most trusted seams, and then by their seams' cost, rebuild a photo on
// its own grid with no growth from a start tile.
TEST_P(SolvesRealPhotos, MergedBlocksComeBackInPlace) {
  const PhotoCase& c = GetParam();
  const Cut cut = CutPicture(CropOf(Fixture(c.fixture), c.x, c.y, c.width, c.height), c.tile, 11);
  const TileSet set = TileSetOf(cut);
  const std::vector<GridShape> shapes = GridShapesFor(set);
  const auto shape = std::find_if(shapes.begin(), shapes.end(), [&c](const GridShape& s) {
    return s.rows == c.rows && s.columns == c.columns;
  });
  ASSERT_NE(shape, shapes.end());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  FrameGrowth frames(set);
  const std::optional<Arrangement> merged = MergeInFrame(frames, *shape, deadline);
  ASSERT_TRUE(merged.has_value());
  EXPECT_EQ(merged->cells, TruePlacement(cut));

  // From the picture with its rows turned round (each row's tiles right, the rows in the wrong
  // places), the blocks it starts from find their places again.
  Arrangement turned = *merged;
  for (int32_t r = 0; r < c.rows; ++r) {
    for (int32_t col = 0; col < c.columns; ++col) {
      turned.cells[static_cast<size_t>(r * c.columns + col)] =
          merged->cells[static_cast<size_t>(((r + 1) % c.rows) * c.columns + col)];
    }
  }
  if (shape->shortLastRow || c.rows < 2) return;  // a shorter last row cannot move
  const std::optional<Arrangement> again = MergeInFrame(frames, *shape, deadline, &turned);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->cells, TruePlacement(cut));
}

INSTANTIATE_TEST_SUITE_P(
    AutoAssembly, SolvesRealPhotos,
    testing::Values(PhotoCase{"EvenGrid", "seeding_crop.jpg", 0, 0, 160, 120, 40, 3, 4},
                    PhotoCase{"NarrowerLastColumnAndShorterLastRow", "aitzgorri_crop.jpg", 0, 0,
                              150, 100, 40, 3, 4},
                    PhotoCase{"NarrowerLastColumnOnly", "picos_crop.jpg", 0, 0, 150, 120, 40, 3, 4},
                    PhotoCase{"OneRow", "picos_crop.jpg", 0, 70, 160, 40, 40, 1, 4},
                    PhotoCase{"OneRowNarrowerLast", "aitzgorri_crop.jpg", 0, 40, 150, 32, 32, 1, 5},
                    PhotoCase{"OneColumn", "picos_crop.jpg", 100, 0, 40, 120, 40, 3, 1}),
    [](const testing::TestParamInfo<PhotoCase>& info) { return std::string(info.param.name); });

struct TwoPicturesCase {
  const char* name;
  int32_t secondTile;  // the first picture is cut in tiles of 40
};

class TwoPicturesWithStrays : public testing::TestWithParam<TwoPicturesCase> {};

TEST_P(TwoPicturesWithStrays, AreFoundApartAndTheStraysLeftOut) {
  const Cut first = CutPicture(Fixture("aitzgorri_crop.jpg"), 40, 3);  // 3 x 4, uneven
  const Cut second = CutPicture(Fixture("picos_crop.jpg"), GetParam().secondTile, 5);
  const TileImage seeding = Fixture("seeding_crop.jpg");
  // A logo and an icon that share no side's length with a tile, and an image that did not decode.
  std::vector<TileImage> page = {CropOf(seeding, 0, 0, 70, 25), CropOf(seeding, 50, 50, 18, 18),
                                 TileImage{}};
  // The two pictures' tiles alternate on the page.
  std::vector<int32_t> firstAt, secondAt;
  for (size_t k = 0; k < std::max(first.tiles.size(), second.tiles.size()); ++k) {
    if (k < first.tiles.size()) {
      firstAt.push_back(static_cast<int32_t>(page.size()));
      page.push_back(first.tiles[k]);
    }
    if (k < second.tiles.size()) {
      secondAt.push_back(static_cast<int32_t>(page.size()));
      page.push_back(second.tiles[k]);
    }
  }
  auto truth = [](const Cut& cut, const std::vector<int32_t>& at) {
    std::vector<int32_t> grid = TruePlacement(cut);
    for (int32_t& i : grid) i = at[static_cast<size_t>(i)];
    return grid;
  };

  const AutoResult result = AssembleAutomatically(page, kAllTheTime);
  ASSERT_EQ(result.pictures.size(), 2u);
  // Larger first; of two of one size, either may come first.
  const bool firstIsA =
      std::find(result.pictures[0].placement.begin(), result.pictures[0].placement.end(),
                firstAt[0]) != result.pictures[0].placement.end();
  const AutoPicture& a = result.pictures[firstIsA ? 0 : 1];
  const AutoPicture& b = result.pictures[firstIsA ? 1 : 0];
  if (first.tiles.size() != second.tiles.size()) {
    EXPECT_EQ(firstIsA, first.tiles.size() > second.tiles.size()) << "larger picture first";
  }
  EXPECT_EQ(a.rows, first.rows);
  EXPECT_EQ(a.columns, first.columns);
  EXPECT_EQ(a.placement, truth(first, firstAt));
  EXPECT_EQ(b.rows, second.rows);
  EXPECT_EQ(b.columns, second.columns);
  EXPECT_EQ(b.placement, truth(second, secondAt));
  EXPECT_EQ(result.unplaced, (std::vector<int32_t>{0, 1, 2}));
}

INSTANTIATE_TEST_SUITE_P(AutoAssembly, TwoPicturesWithStrays,
                         testing::Values(TwoPicturesCase{"OfDifferentTileSizes",
                                                         32},  // 4 x 5, shorter last row
                                         TwoPicturesCase{"OfTheSameTileSize", 40}),  // 3 x 4, even
                         [](const testing::TestParamInfo<TwoPicturesCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(AutoAssembly, AnyOrderOfIdenticalTilesIsRight) {
  // Flat sky over a mountain whose top lies inside the lowest row of tiles: the sky tiles decode
  // to the same pixels.
  TileImage picture;
  picture.Create(120, 90, 24);
  const TileImage picos = Fixture("picos_crop.jpg");
  for (int32_t y = 0; y < 90; ++y) {
    for (int32_t x = 0; x < 120; ++x) {
      uint8_t* p = picture.PixelAddress(x, y);
      if (y < 70) {
        p[0] = 230, p[1] = 180, p[2] = 120;
      } else {
        std::memcpy(p, picos.PixelAddress(x + 20, y + 20), 3);
      }
    }
  }
  const Cut cut = CutPicture(picture, 30, 9);  // 3 x 4, the top two rows all alike
  const AutoResult result = AssembleAutomatically(cut.tiles, kAllTheTime);
  ASSERT_EQ(result.pictures.size(), 1u);
  EXPECT_EQ(result.pictures[0].rows * result.pictures[0].columns, 12);
  EXPECT_TRUE(result.unplaced.empty());
  EXPECT_TRUE(SamePixels(ComposeAutoPicture(cut.tiles, result.pictures[0]), picture));
}

struct GrowthCase {
  const char* name;
  int32_t width, height;  // of the picture cut in tiles of 16
};

class GrowthOnEveryGrid : public testing::TestWithParam<GrowthCase> {};

void ExpectEveryTileWhereItsSizeBelongs(const TileSet& set, const Arrangement& a,
                                        const std::vector<int32_t>& members,
                                        const std::string& at) {
  const GridShape& shape = a.shape;
  std::vector<int32_t> tiles = a.cells;
  std::sort(tiles.begin(), tiles.end());
  ASSERT_EQ(tiles, members) << at;
  for (size_t p = 0; p < a.cells.size(); ++p) {
    const uint8_t kind = set.kind[static_cast<size_t>(a.cells[p])];
    const bool lastColumn = static_cast<int32_t>(p) % shape.columns == shape.columns - 1;
    const bool lastRow = static_cast<int32_t>(p) / shape.columns == shape.rows - 1;
    EXPECT_EQ((kind & TileSet::kNarrow) != 0, shape.narrowLastColumn && lastColumn) << at;
    EXPECT_EQ((kind & TileSet::kShort) != 0, shape.shortLastRow && lastRow) << at;
  }
}

// Noise has no true neighbours, so growth goes every way the frame lets it. From every start, on
// every grid the sizes allow, it (and merging) must place every tile once, the narrower ones in the
// last column and the lower ones in the last row: the search keeps no tile aside to fill holes
// with.
TEST_P(GrowthOnEveryGrid, PlacesEveryTileOnceWhereItsSizeBelongs) {
  const GrowthCase& c = GetParam();
  TileImage noise;
  ASSERT_TRUE(noise.Create(c.width, c.height, 24));
  std::mt19937 rng(5);
  for (size_t i = 0; i < noise.BlockSize(); ++i) noise.Bits()[i] = static_cast<uint8_t>(rng());
  const Cut cut = CutPicture(noise, 16, 3);
  const TileSet set = TileSetOf(cut);
  std::vector<int32_t> members(cut.tiles.size());
  std::iota(members.begin(), members.end(), 0);
  const std::vector<GridShape> shapes = GridShapesFor(set);
  ASSERT_FALSE(shapes.empty());
  FrameGrowth frames(set);  // one for every grid and growth, as a search keeps it
  for (const GridShape& shape : shapes) {
    for (int32_t start = 0; start < set.count; ++start) {
      for (const Growth growth : {Growth::kConfident, Growth::kCheapest}) {
        ExpectEveryTileWhereItsSizeBelongs(set, GrowFrom(set, shape, start, growth), members,
                                           std::to_string(shape.rows) + " x " +
                                               std::to_string(shape.columns) + " from " +
                                               std::to_string(start));
      }
    }
    // Merged blocks too: on noise every join is a guess, so only the frame keeps them in order.
    const std::optional<Arrangement> merged =
        MergeInFrame(frames, shape, std::chrono::steady_clock::now() + std::chrono::minutes(1));
    ASSERT_TRUE(merged.has_value());
    ExpectEveryTileWhereItsSizeBelongs(
        set, *merged, members,
        std::to_string(shape.rows) + " x " + std::to_string(shape.columns) + " merged");
    // A kept growth is the one growth makes, whatever was grown before on this grid or another,
    // the first time and again, for two tiles placed in either order.
    const auto placedAt = [&](size_t p) {
      const auto at = static_cast<int32_t>(p);
      return Placement{merged->cells[p], at / shape.columns, at % shape.columns};
    };
    for (const Growth growth : {Growth::kConfident, Growth::kCheapest}) {
      for (size_t p = 0; p + 1 < merged->cells.size() && p < 3; ++p) {
        for (const std::vector<Placement>& placed : {std::vector{placedAt(p), placedAt(p + 1)},
                                                     std::vector{placedAt(p + 1), placedAt(p)}}) {
          const Arrangement grown = GrowInFrame(set, shape, placed, growth);
          for (int time = 0; time < 2; ++time)
            EXPECT_EQ(frames.Grow(shape, placed, growth).cells, grown.cells)
                << shape.rows << " x " << shape.columns << " from place " << p;
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    AutoAssembly, GrowthOnEveryGrid,
    testing::Values(GrowthCase{"EvenTwelveTiles", 64, 48}, GrowthCase{"NarrowerLastColumn", 53, 64},
                    GrowthCase{"LowerLastRow", 48, 70}, GrowthCase{"Both", 60, 39},
                    GrowthCase{"OneRowNarrowerLast", 90, 16},
                    GrowthCase{"OneColumnLowerLast", 16, 75}),
    [](const testing::TestParamInfo<GrowthCase>& info) { return std::string(info.param.name); });

// Rows of every length around the four-lane width, of few distinct costs so that ties are common
// and infinite ones (placed tiles, sides of other lengths) among them: the four-at-a-time search
// finds what a plain scan in order finds, the first tile of each of the two lowest costs.
TEST(CostRows, LowestTwoAndTheirFirstTilesAreThoseOfAPlainScan) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const float values[] = {0.25f, 0.5f, 0.5f, 1.0f, 3.0f, kInf, kInf};
  std::mt19937 rng(11);
  for (size_t n = 0; n <= 13; ++n) {
    for (int trial = 0; trial < 200; ++trial) {
      std::vector<float> row(n);
      for (float& c : row) c = values[rng() % std::size(values)];
      int32_t best = -1, second = -1;
      float bestCost = kInf, secondCost = kInf;
      for (size_t t = 0; t < n; ++t) {
        if (row[t] < bestCost) {
          second = best, secondCost = bestCost;
          best = static_cast<int32_t>(t), bestCost = row[t];
        } else if (row[t] < secondCost) {
          second = static_cast<int32_t>(t), secondCost = row[t];
        }
      }
      const auto [lowest, next] = LowestTwo(row);
      ASSERT_EQ(lowest, bestCost) << n;
      ASSERT_EQ(next, secondCost) << n;
      if (best >= 0) {
        ASSERT_EQ(FirstAt(row, 0, lowest), best);
      }
      if (second >= 0) {
        ASSERT_EQ(FirstAt(row, next == lowest ? best + 1 : 0, next), second);
      }
      std::vector<float> sum(row), expected(row);
      std::vector<float> other(n);
      for (float& c : other) c = values[rng() % std::size(values)];
      for (size_t t = 0; t < n; ++t) expected[t] += other[t];
      AddRow(sum, other);
      ASSERT_EQ(sum, expected);
    }
  }
}

TEST(SeamMeasure, ComparesOnlySidesOfEqualLengthAndPrefersTheTrueNeighbour) {
  const TileImage picos = Fixture("picos_crop.jpg");
  // 0 and 1 side by side, 2 below 0; 3 is narrower, 4 lower.
  const std::vector<TileImage> tiles = {
      CropOf(picos, 80, 40, 40, 40), CropOf(picos, 120, 40, 40, 40), CropOf(picos, 80, 80, 40, 40),
      CropOf(picos, 0, 0, 30, 40), CropOf(picos, 0, 0, 40, 20)};
  std::vector<BorderStrips> strips;
  for (const TileImage& t : tiles) strips.emplace_back(t);
  const SeamTable seams = MeasureSeams(strips);
  EXPECT_EQ(seams.Right(0, 0), SeamTable::kNoSeam);
  EXPECT_EQ(seams.Below(0, 3), SeamTable::kNoSeam) << "widths 40 and 30";
  EXPECT_EQ(seams.Right(0, 4), SeamTable::kNoSeam) << "heights 40 and 20";
  EXPECT_LT(seams.Right(0, 3), SeamTable::kNoSeam);
  EXPECT_LT(seams.Below(0, 4), SeamTable::kNoSeam);
  EXPECT_LT(seams.Right(0, 1), seams.Right(1, 0));
  EXPECT_LT(seams.Right(0, 1), seams.Right(0, 2));
  EXPECT_LT(seams.Below(0, 2), seams.Below(2, 0));
  EXPECT_LT(seams.Below(0, 2), seams.Below(0, 1));
}

// The measure's values, recorded: they must be the same on every processor (the program picks the
// fastest build of the pair loop when it starts), and a change of them is a change of every
// automatic result. Sides of 103 and 94 px leave samples after the last group of eight and of four.
TEST(SeamMeasure, GivesTheRecordedValuesOnEveryProcessor) {
  std::mt19937 rng(23);
  std::vector<TileImage> tiles(3);
  for (TileImage& tile : tiles) {
    ASSERT_TRUE(tile.Create(103, 94, 24));
    for (int32_t y = 0; y < 94; ++y) {
      for (int32_t x = 0; x < 103; ++x) {
        uint8_t* p = tile.PixelAddress(x, y);
        for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(2 * x + y + 40 * c + rng() % 24);
      }
    }
  }
  std::vector<BorderStrips> strips;
  for (const TileImage& t : tiles) strips.emplace_back(t);
  const SeamTable seams = MeasureSeams(strips);
  constexpr float kNo = SeamTable::kNoSeam;
  const std::vector<float> right = {kNo, 0x1.adaff4p+0f, 0x1.a938a8p+0f, 0x1.9dcdfcp+0f,
                                    kNo, 0x1.a3376p+0f,  0x1.96aa2cp+0f, 0x1.966c18p+0f,
                                    kNo};
  const std::vector<float> below = {kNo, 0x1.8f996p+0f,  0x1.a9e562p+0f, 0x1.a14054p+0f,
                                    kNo, 0x1.ad0d94p+0f, 0x1.aa0dc4p+0f, 0x1.9868fp+0f,
                                    kNo};
  EXPECT_EQ(seams.right, right);
  EXPECT_EQ(seams.below, below);
}

// Each side's lines are read where they lie in the tile, outermost first, whatever its depth; a
// tile too thin for three lines repeats its innermost.
TEST(SeamMeasure, BorderLinesAreTheTilesOuterLinesAtEveryDepth) {
  struct Case {
    int32_t width, height;
    uint16_t bits;
  };
  for (const Case c :
       {Case{5, 4, 24}, Case{5, 4, 32}, Case{5, 4, 8}, Case{2, 3, 24}, Case{1, 1, 24}}) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " at " << c.bits);
    // Grey levels that name their pixel, so the 8-bit palette holds them exactly.
    const auto level = [](int32_t x, int32_t y) { return static_cast<uint8_t>(10 * y + x + 1); };
    TileImage tile;
    ASSERT_TRUE(tile.Create(c.width, c.height, c.bits));
    for (int32_t y = 0; y < c.height; ++y) {
      for (int32_t x = 0; x < c.width; ++x) {
        uint8_t* p = tile.PixelAddress(x, y);
        std::memset(p, level(x, y), c.bits == 8 ? 1 : 3);
      }
    }
    const BorderStrips strips(tile);
    for (int depth = 0; depth < 3; ++depth) {
      const int32_t inX = std::min(depth, c.width - 1), inY = std::min(depth, c.height - 1);
      const auto expect = [&](BorderStrips::Side side, int32_t x, int32_t y, size_t i) {
        const uint8_t* p = strips.LineOf(side, depth)[i];
        EXPECT_EQ(std::vector<uint8_t>(p, p + 3), std::vector<uint8_t>(3, level(x, y)))
            << "side " << side << ", depth " << depth << ", pixel " << i;
      };
      for (int32_t y = 0; y < c.height; ++y) {
        expect(BorderStrips::kLeft, inX, y, static_cast<size_t>(y));
        expect(BorderStrips::kRight, c.width - 1 - inX, y, static_cast<size_t>(y));
      }
      for (int32_t x = 0; x < c.width; ++x) {
        expect(BorderStrips::kTop, x, inY, static_cast<size_t>(x));
        expect(BorderStrips::kBottom, x, c.height - 1 - inY, static_cast<size_t>(x));
      }
    }
  }
}

// A page of strays followed by the tiles of several cut pictures, interleaved.
struct MixedPage {
  std::vector<TileImage> images;
  std::vector<std::vector<int32_t>> at;  // per picture: the page index of each of its tiles

  MixedPage(std::vector<TileImage> strays, const std::vector<Cut>& cuts)
      : images(std::move(strays)), at(cuts.size()) {
    for (size_t k = 0;; ++k) {
      bool any = false;
      for (size_t c = 0; c < cuts.size(); ++c) {
        if (k >= cuts[c].tiles.size()) continue;
        at[c].push_back(static_cast<int32_t>(images.size()));
        images.push_back(cuts[c].tiles[k]);
        any = true;
      }
      if (!any) break;
    }
  }

  // The true grid of picture `c`, by page index.
  std::vector<int32_t> Truth(const Cut& cut, size_t c) const {
    std::vector<int32_t> grid = TruePlacement(cut);
    for (int32_t& i : grid) i = at[c][static_cast<size_t>(i)];
    return grid;
  }
};

// Each cut picture found whole and in place, whatever order the pictures come in.
void ExpectPictures(const AutoResult& result, const MixedPage& page, const std::vector<Cut>& cuts) {
  ASSERT_EQ(result.pictures.size(), cuts.size());
  for (size_t c = 0; c < cuts.size(); ++c) {
    const std::vector<int32_t> truth = page.Truth(cuts[c], c);
    const auto found =
        std::find_if(result.pictures.begin(), result.pictures.end(), [&](const AutoPicture& p) {
          return std::find(p.placement.begin(), p.placement.end(), page.at[c][0]) !=
                 p.placement.end();
        });
    ASSERT_NE(found, result.pictures.end()) << "picture " << c << " left out";
    EXPECT_EQ(found->rows, cuts[c].rows) << "picture " << c;
    EXPECT_EQ(found->columns, cuts[c].columns) << "picture " << c;
    EXPECT_EQ(found->placement, truth) << "picture " << c;
  }
}

struct SeveralCase {
  const char* name;
  // Each picture: a part of a fixture, cut in square tiles.
  struct Part {
    const char* fixture;
    int32_t x, y, width, height, tile;
    int32_t tileHeight = 0;  // 0: square tiles
  };
  std::vector<Part> parts;
  // Images of no picture, from another photo: (x, y, width, height) of aitzgorri_crop.jpg.
  std::vector<std::array<int32_t, 4>> strays;
  // Single-colour images of no picture, after those: width and height.
  std::vector<std::array<int32_t, 2>> flat = {};
};

TileImage Flat(int32_t width, int32_t height) {
  TileImage image;
  image.Create(width, height, 24);
  // A purple found nowhere in the fixtures' photos.
  const uint8_t bgr[3] = {170, 40, 150};
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t i = 0; i < width * 3; ++i) image.RowAddress(y)[i] = bgr[i % 3];
  }
  return image;
}

class SeveralPictures : public testing::TestWithParam<SeveralCase> {};

TEST_P(SeveralPictures, AreFoundApartEachWhole) {
  std::vector<Cut> cuts;
  uint32_t seed = 3;
  for (const auto& part : GetParam().parts)
    cuts.push_back(
        CutPicture(CropOf(Fixture(part.fixture), part.x, part.y, part.width, part.height),
                   part.tile, part.tileHeight > 0 ? part.tileHeight : part.tile, seed++));
  std::vector<TileImage> strays;
  for (const auto& [x, y, width, height] : GetParam().strays)
    strays.push_back(CropOf(Fixture("aitzgorri_crop.jpg"), x, y, width, height));
  for (const auto& [width, height] : GetParam().flat) strays.push_back(Flat(width, height));
  const MixedPage page(strays, cuts);
  const AutoResult result = AssembleAutomatically(page.images, kAllTheTime);
  ExpectPictures(result, page, cuts);
  std::vector<int32_t> unplaced(strays.size());
  std::iota(unplaced.begin(), unplaced.end(), 0);
  EXPECT_EQ(result.unplaced, unplaced);
}

INSTANTIATE_TEST_SUITE_P(
    AutoAssembly, SeveralPictures,
    testing::Values(
        // 24 tiles of one size fit one grid as well as two: only the seams part them.
        SeveralCase{
            "TwoEvenOfOneTileSize",
            {{"seeding_crop.jpg", 0, 0, 160, 120, 40}, {"picos_crop.jpg", 0, 0, 160, 120, 40}}},
        // A picture and the strip below it in the same photo: the seams between them are the
        // photo's own, and only the two widths of their last columns tell them apart.
        SeveralCase{
            "TwoNarrowerWidthsOfOnePhoto",
            {{"picos_crop.jpg", 0, 0, 150, 80, 40}, {"picos_crop.jpg", 0, 80, 140, 40, 40}}},
        // An image of exactly the tile size stays out unless its seams fit.
        SeveralCase{
            "TwoEvenAndAStrayOfTheirTileSize",
            {{"seeding_crop.jpg", 0, 0, 160, 120, 40}, {"picos_crop.jpg", 0, 0, 160, 120, 40}},
            {{60, 30, 40, 40}}},
        // The strip's narrower last tile would also end a row of the column's tiles, which are
        // narrower than the strip's: the sizes fix neither picture.
        SeveralCase{"ALastTileNarrowerThanTwoWidths",
                    {{"picos_crop.jpg", 0, 70, 150, 40, 60, 40},
                     {"seeding_crop.jpg", 100, 0, 40, 120, 40}}},
        // The sizes fit one strip of every full tile, and growth does not part the column from
        // it: solving the column apart shows two pictures.
        SeveralCase{
            "AStripWithANarrowerLastTileBesideAColumnOfItsTileSize",
            {{"picos_crop.jpg", 0, 80, 140, 40, 40}, {"aitzgorri_crop.jpg", 110, 0, 40, 80, 40}}},
        SeveralCase{
            "TheSameIn32PxTiles",
            {{"picos_crop.jpg", 0, 88, 144, 32, 32}, {"aitzgorri_crop.jpg", 118, 0, 32, 64, 32}}},
        // A strip with a narrower last tile takes every full tile, so a stray of the full size
        // would make it one longer.
        SeveralCase{"AStrayOfTheFullSizeBesideAStrip",
                    {{"picos_crop.jpg", 0, 70, 150, 40, 40}},
                    {{60, 30, 40, 40}}},
        SeveralCase{"AFlatImageOfTheFullSizeBesideAStrip",
                    {{"picos_crop.jpg", 0, 70, 150, 40, 40}},
                    {},
                    {{40, 40}}}),
    [](const testing::TestParamInfo<SeveralCase>& info) { return std::string(info.param.name); });

// A page made by the corpus maker (tests/fixtures/README.md): its images, decoded as the scan cuts
// them, and its truth.
struct FixturePage {
  std::vector<TileImage> images;
  std::vector<std::vector<int32_t>> pictures;  // each picture's page indices, row by row
  std::vector<int32_t> rows, columns;
  std::vector<int32_t> strays;
};

class SegmentCollector : public SegmentSink {
 public:
  bool BeginSegment() override {
    segments.emplace_back();
    return true;
  }
  bool WriteSegment(std::span<const uint8_t> bytes) override {
    segments.back().insert(segments.back().end(), bytes.begin(), bytes.end());
    return true;
  }
  bool EndLastSegment() override { return true; }
  std::vector<std::vector<uint8_t>> segments;
};

FixturePage LoadFixturePage(const std::string& name) {
  const std::string base = std::string(TILVEX_FIXTURE_DIR) + "/" + name;
  std::ifstream file(base + ".obml", std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
  SegmentCollector collector;
  SegmentScanner scanner(collector);
  scanner.Feed(bytes);
  scanner.Finish();
  FixturePage page;
  for (const auto& segment : collector.segments) {
    page.images.emplace_back();
    page.images.back().LoadFromBytes(segment);
  }
  std::ifstream truth(base + ".truth.txt");
  for (std::string word; truth >> word;) {
    if (word == "picture") {
      int32_t rows = 0, columns = 0;
      std::string photo;
      truth >> rows >> columns >> photo;
      page.rows.push_back(rows);
      page.columns.push_back(columns);
      page.pictures.emplace_back(static_cast<size_t>(rows * columns));
      for (int32_t& k : page.pictures.back()) truth >> k;
    } else if (word == "stray") {
      page.strays.emplace_back();
      truth >> page.strays.back();
    }
  }
  std::sort(page.strays.begin(), page.strays.end());
  return page;
}

class FixturePages : public testing::TestWithParam<const char*> {};

TEST_P(FixturePages, GiveEachPictureWholeAndLeaveTheStraysOut) {
  const FixturePage page = LoadFixturePage(GetParam());
  ASSERT_FALSE(page.pictures.empty());
  const AutoResult result = AssembleAutomatically(page.images, kAllTheTime);
  ASSERT_EQ(result.pictures.size(), page.pictures.size());
  for (size_t p = 0; p < page.pictures.size(); ++p) {
    const auto found = std::find_if(
        result.pictures.begin(), result.pictures.end(),
        [&](const AutoPicture& picture) { return picture.placement == page.pictures[p]; });
    ASSERT_NE(found, result.pictures.end()) << "picture " << p;
    EXPECT_EQ(found->rows, page.rows[p]);
    EXPECT_EQ(found->columns, page.columns[p]);
  }
  EXPECT_EQ(result.unplaced, page.strays);
}

INSTANTIATE_TEST_SUITE_P(
    AutoAssembly, FixturePages,
    // A 4 x 6 picture of bark and a 2 x 2 of planks, both of 64 px tiles: solved as one they
    // look like two, yet grow back together until the growth stops at weaker seams. A 6 x 1 strip
    // of 64 px squares and a 2 x 2 of 128 x 64 tiles: one height, so they grow into parts that fit
    // no grid, and the page once gave no picture at all. A 3 x 4 of 128 x 64 tiles beside two
    // photos of that size: thirteen tiles, which came out as one 1 x 13 strip. A 4 x 6 whose
    // narrow last column fixes its rows beside a 1 x 6 strip of its tile size: the grid took four
    // of the strip's tiles as a column, then left them out, and the strip was lost. A dark 2 x 2
    // beside two photos of its full tile size, which came out as a 2 x 1 of their own. A 3 x 4
    // whose short row fixes its grid beside a 1 x 6 of its tile size: the grid took four of the
    // strip's tiles as a row, and the strip came out in two. A 6 x 1 of water beside two photos of
    // its tile size, one of which came out at its end; and a 1 x 6 whose own end seam is sharp,
    // which must keep its end. Alone on their pages: a 1 x 6 of 64 px tiles at quality 30 with
    // haze at both ends, whose ends meet almost as cheaply as two tiles within (by cost alone its
    // halves came out exchanged); and a 4 x 6 of 64 px tiles at quality 30, petals against a
    // nearly black background, where growth and refinement leave five tiles of the background in
    // a chain of wrong places that no local move makes cheaper, and annealing finds the picture.
    // And a 2 x 2 of 256 px tiles beside two photos of its tile size, solved as one 1 x 6 strip
    // whose ends were then cut off one by one, the picture's tiles with the strays. And a dark
    // 3 x 4 of 64 px bark at quality 30 whose true left and right edges join more plainly than
    // any line within, though dearly: cut by plainness alone, without counting the best buddies
    // each line joins, it came out with its edges inside. And a 3 x 4 of 256 px tiles at quality
    // 30 of a nebula among stars, nearly black, whose tiles cost less laid out as one 1 x 12
    // strip than as the picture: its best buddies alone lay out the picture. And a 2 x 2 of a
    // star field at quality 85 that came out as a 1 x 4 strip at confidence 1, for the same cause.
    testing::Values("one_tile_size", "one_height", "tile_size_stray", "fixed_grid_and_strip",
                    "two_strays_of_tile_size", "strip_in_fixed_grid", "strip_with_stray_end",
                    "strip_with_sharp_end", "hazy_strip", "dark_petals", "two_by_two_beside_strays",
                    "night_bark_edges", "star_field_grid", "star_field_two_by_two"),
    [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// A hazy 3 x 4 of 64 px tiles at quality 30 (tuning puzzle 0027) that the measure gets wrong: the
// line of seams its answer is cut at joins no best buddies, and neither does a line inside it,
// which is plainer. Turned round to be cut there, the answer held a line of seams that no single
// picture holds (its seams 1.74 on average, against 0.15), the mark of two pictures side by side.
TEST(AutoAssembly, AnAnswerIsNotTurnedRoundToHoldALineNoPictureHolds) {
  const FixturePage page = LoadFixturePage("hazy_bridge_edges");
  const AutoResult result = AssembleAutomatically(page.images, kAllTheTime);
  ASSERT_EQ(result.pictures.size(), 1u);
  const AutoPicture& picture = result.pictures[0];
  const TileSet set = TileSetOf(page.images);
  Arrangement answer;
  answer.shape = {picture.rows, picture.columns, false, false};
  answer.cells = picture.placement;
  EXPECT_FALSE(LooksLikeSeveralPictures(set, answer));
}

// Six tiles of 128 x 64 whose seams are set by hand: right seams chain 0 to 5, the seams below
// chain 0 to 4 as well, and tile 5 is best buddy of nothing. Without tile 5 the other five stack
// into a 5 x 1 whose seams are cheaper than the strip's, but six tiles also make a 2 x 3 within
// 4:1, so the 1 x 6 is a picture in its own right and keeps its end.
TEST(SeveralPictures, AStripWhoseCountHasASquarerGridKeepsItsLooseEnd) {
  constexpr int32_t n = 6;
  SeamTable table;
  table.count = n;
  table.right.assign(n * n, 2.0f);
  table.below.assign(n * n, 2.0f);
  const auto at = [](int32_t a, int32_t b) { return static_cast<size_t>(a * n + b); };
  for (int32_t a = 0; a < n; ++a)
    table.right[at(a, a)] = table.below[at(a, a)] = SeamTable::kNoSeam;
  const float chain[] = {0.1f, 0.3f, 0.3f, 0.3f, 0.35f};
  for (int32_t a = 0; a + 1 < n; ++a) table.right[at(a, a + 1)] = chain[a];
  for (int32_t a = 0; a + 1 < n - 1; ++a) table.below[at(a, a + 1)] = 0.25f;
  table.right[at(0, 5)] = 0.2f;  // tile 5's best left partner is 0, whose best right is 1
  TileImage grey;
  ASSERT_TRUE(grey.Create(128, 64, 24));
  for (int32_t y = 0; y < 64; ++y) std::memset(grey.RowAddress(y), 100, 128 * 3);
  const std::vector<BorderStrips> strips(n, BorderStrips(grey));
  const std::vector<Group> found =
      FindPictures(strips, table, std::vector<int32_t>(n, 128), std::vector<int32_t>(n, 64),
                   std::chrono::steady_clock::now() + kAllTheTime);
  ASSERT_EQ(found.size(), 1u);
  ASSERT_TRUE(found[0].solution);
  EXPECT_EQ(found[0].members.size(), 6u);
  EXPECT_EQ(found[0].solution->shape.rows, 1);
  EXPECT_EQ(found[0].solution->cells, (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
}

// A block of the picture one place off, the tiles it pushed out standing where it left: no
// exchange of two tiles, no rotation of whole rows and no regrowth around the largest block undoes
// it alone, and refinement puts it back.
TEST(Refinement, PutsABlockOnePlaceOffBack) {
  const Cut cut = CutPicture(Fixture("seeding_crop.jpg"), 20, 3);  // 6 x 8
  const TileSet set = TileSetOf(cut);
  const Arrangement truth = TrueArrangement(cut, set);
  // Rows 1 to 3, columns 0 to 4 moved one place right; column 5's tiles of those rows at column 0.
  Arrangement off = truth;
  for (int32_t r = 1; r <= 3; ++r) {
    for (int32_t c = 0; c <= 5; ++c) {
      off.cells[static_cast<size_t>(r * cut.columns + (c + 1) % 6)] =
          truth.cells[static_cast<size_t>(r * cut.columns + c)];
    }
  }
  off.cost = ArrangementCost(set, off);
  ASSERT_GT(off.cost, truth.cost);
  FrameGrowth frames(set);
  Refine(frames, off, std::chrono::steady_clock::now() + kAllTheTime);
  EXPECT_EQ(off.cells, truth.cells);
}

// A photo between black margins, with a sensor's noise as a night sky has them or without as a
// letterbox has them: the margins join each other about as cheaply as anything, so by cost alone
// the picture comes out turned round, a black band in its middle and its halves at the edges. Cut
// at its plainest seams it is whole again, also after annealing from its tiles shuffled, and a
// picture without margins is left as it is.
TEST(Refinement, CutsAPictureBetweenLikeMarginsAtItsTrueEdges) {
  const TileImage photo = Fixture("aitzgorri_crop.jpg");  // 150 x 100
  enum class Margins { kNoisy, kBlack, kNone };
  for (const Margins margins : {Margins::kNoisy, Margins::kBlack, Margins::kNone}) {
    const char* name = margins == Margins::kNoisy   ? "noisy margins"
                       : margins == Margins::kBlack ? "black margins"
                                                    : "no margins";
    TileImage framed;
    ASSERT_TRUE(framed.Create(photo.Width() + 30, photo.Height(), 24));
    std::mt19937 noise(3);
    for (int32_t y = 0; y < framed.Height(); ++y) {
      uint8_t* row = framed.RowAddress(y);
      for (int32_t i = 0; i < framed.Width() * 3; ++i)
        row[i] = margins == Margins::kNoisy ? static_cast<uint8_t>(noise() % 9) : 0;
      std::memcpy(framed.PixelAddress(15, y), photo.RowAddress(y),
                  static_cast<size_t>(photo.Width()) * 3);
    }
    const Cut cut = CutPicture(margins == Margins::kNone ? photo : framed, 20, 7);  // 5 x 9, 5 x 8
    const TileSet set = TileSetOf(cut);
    const Arrangement truth = TrueArrangement(cut, set);
    Arrangement answer = truth;
    FrameGrowth frames(set);
    Refine(frames, answer, std::chrono::steady_clock::now() + kAllTheTime);
    if (margins != Margins::kNone) {
      ASSERT_NE(answer.cells, truth.cells) << name << ": no longer turned round by cost";
    }
    CutRingsAtTheirEdges(set, answer);
    EXPECT_EQ(answer.cells, truth.cells) << name;
    EXPECT_DOUBLE_EQ(answer.cost, truth.cost) << name;
    std::shuffle(answer.cells.begin(), answer.cells.end(), std::mt19937(5));
    answer.cost = ArrangementCost(set, answer);
    AnnealIfDoubtful(frames, answer, std::chrono::steady_clock::now() + kAllTheTime);
    EXPECT_EQ(answer.cells, truth.cells) << name << ", annealed";
  }
}

// Against the cost counted again after the exchange, for every pair of places of a 3 x 4 with one
// place empty: apart, side by side, one above the other, beside the empty one.
TEST(Annealing, AnExchangeChangesTheCostByItsDelta) {
  const Cut cut = CutPicture(Fixture("seeding_crop.jpg"), 40, 2);
  const TileSet set = TileSetOf(cut);
  Arrangement a;
  a.shape = {cut.rows, cut.columns, false, false};
  a.cells = TruePlacement(cut);
  std::shuffle(a.cells.begin(), a.cells.end(), std::mt19937(4));
  a.cells[5] = -1;
  const double cost = ArrangementCost(set, a);
  const ExchangeCosts costs(set, a.shape);
  const auto places = static_cast<int32_t>(a.cells.size());
  for (int32_t p = 0; p < places; ++p) {
    for (int32_t q = 0; q < places; ++q) {
      if (p == q || a.cells[static_cast<size_t>(p)] < 0 || a.cells[static_cast<size_t>(q)] < 0)
        continue;
      Arrangement exchanged = a;
      std::swap(exchanged.cells[static_cast<size_t>(p)], exchanged.cells[static_cast<size_t>(q)]);
      EXPECT_NEAR(costs.Delta(a.cells, p, q), ArrangementCost(set, exchanged) - cost, 1e-4)
          << p << " and " << q;
    }
  }
}

// Every full tile of a 5 x 7 shuffled among the full places, the narrower last column left where
// it belongs: nothing of the picture is left for refinement to hold on to, and annealing puts
// every tile back.
TEST(Annealing, PutsAShuffledPictureBackAndKeepsItsNarrowerColumn) {
  const Cut cut = CutPicture(Fixture("seeding_crop.jpg"), 24, 5);  // the last column 16 px wide
  const TileSet set = TileSetOf(cut);
  const Arrangement truth = TrueArrangement(cut, set);
  ASSERT_TRUE(truth.shape.narrowLastColumn);
  Arrangement shuffled = truth;
  std::vector<size_t> full;
  for (size_t p = 0; p < shuffled.cells.size(); ++p) {
    if (set.kind[static_cast<size_t>(shuffled.cells[p])] == 0) full.push_back(p);
  }
  std::vector<int32_t> tiles;
  for (size_t p : full) tiles.push_back(shuffled.cells[p]);
  std::shuffle(tiles.begin(), tiles.end(), std::mt19937(9));
  for (size_t k = 0; k < full.size(); ++k) shuffled.cells[full[k]] = tiles[k];
  shuffled.cost = ArrangementCost(set, shuffled);
  ASSERT_GT(shuffled.cost, 2 * truth.cost);
  FrameGrowth frames(set);
  AnnealIfDoubtful(frames, shuffled, std::chrono::steady_clock::now() + kAllTheTime);
  EXPECT_EQ(shuffled.cells, truth.cells);
  EXPECT_DOUBLE_EQ(shuffled.cost, ArrangementCost(set, shuffled));
}

// A low-contrast 6 x 8 of 64 px tiles at quality 30 whose search goes wrong: the seams of the wrong
// arrangement look like several pictures, and the parts they cut it into are each doubtful.
// Doubtful parts are one picture cut along its wrong seams: it stays whole, every tile in it.
TEST(AutoAssembly, APictureCutIntoDoubtfulPartsKeepsEveryTile) {
  const FixturePage page = LoadFixturePage("doubtful_parts");
  ASSERT_EQ(page.images.size(), 48u);
  const AutoResult result = AssembleAutomatically(page.images, kAllTheTime);
  ASSERT_EQ(result.pictures.size(), 1u);
  const std::vector<int32_t>& placement = result.pictures[0].placement;
  EXPECT_EQ(std::count_if(placement.begin(), placement.end(), [](int32_t i) { return i >= 0; }),
            48);
  EXPECT_TRUE(result.unplaced.empty());
}

// Arrangements of tiles cut from real photographs, right and deliberately wrong, as the confidence
// judges them: the page holds every tile of the pictures, the arrangement some of them.
struct ConfidenceCase {
  const char* name;
  std::vector<SeveralCase::Part> parts;
  int32_t rows, columns;
  std::vector<std::pair<int32_t, int32_t>> cells;  // row by row: a picture and its true place
  bool doubtful;
};

class ConfidenceOf : public testing::TestWithParam<ConfidenceCase> {};

TEST_P(ConfidenceOf, FlagsTheWrongArrangementsOnly) {
  const ConfidenceCase& c = GetParam();
  std::vector<Cut> cuts;  // the strips read their tiles' pixels
  cuts.reserve(c.parts.size());
  std::vector<BorderStrips> strips;
  std::vector<int32_t> widths, heights;
  std::vector<std::vector<int32_t>> atPlace;  // per picture: its tiles' page index by true place
  uint32_t seed = 7;
  for (const auto& part : c.parts) {
    const Cut& cut = cuts.emplace_back(CutPicture(
        CropOf(Fixture(part.fixture), part.x, part.y, part.width, part.height), part.tile, seed++));
    atPlace.emplace_back(cut.tiles.size());
    for (size_t k = 0; k < cut.tiles.size(); ++k) {
      atPlace.back()[static_cast<size_t>(cut.place[k])] = static_cast<int32_t>(strips.size());
      strips.emplace_back(cut.tiles[k]);
      widths.push_back(cut.tiles[k].Width());
      heights.push_back(cut.tiles[k].Height());
    }
  }
  const SeamTable table = MeasureSeams(strips);
  std::vector<int32_t> members;
  for (const auto& [picture, place] : c.cells)
    members.push_back(atPlace[static_cast<size_t>(picture)][static_cast<size_t>(place)]);
  std::vector<int32_t> sorted = members;
  std::sort(sorted.begin(), sorted.end());
  const TileSet set = MakeTileSet(table, sorted, widths, heights);
  Arrangement a;
  a.shape = {c.rows, c.columns};
  for (int32_t m : members) {
    a.cells.push_back(
        static_cast<int32_t>(std::lower_bound(sorted.begin(), sorted.end(), m) - sorted.begin()));
  }
  ASSERT_EQ(a.cells.size(), static_cast<size_t>(c.rows * c.columns));
  a.shape.narrowLastColumn = std::any_of(a.cells.begin(), a.cells.end(), [&](int32_t t) {
    return set.kind[static_cast<size_t>(t)] & TileSet::kNarrow;
  });
  a.shape.shortLastRow = std::any_of(a.cells.begin(), a.cells.end(), [&](int32_t t) {
    return set.kind[static_cast<size_t>(t)] & TileSet::kShort;
  });
  a.cost = ArrangementCost(set, a);

  const double confidence = Confidence({set, a, sorted, strips, table});
  EXPECT_GE(confidence, 0.0);
  EXPECT_LE(confidence, 1.0);
  if (c.doubtful) {
    EXPECT_LT(confidence, kLowConfidence);
  } else {
    EXPECT_GE(confidence, kLowConfidence);
  }
}

// Cells holding the tiles of picture `p` that belong at `places`.
std::vector<std::pair<int32_t, int32_t>> InOrder(int32_t p, std::vector<int32_t> places) {
  std::vector<std::pair<int32_t, int32_t>> cells;
  for (int32_t place : places) cells.emplace_back(p, place);
  return cells;
}

INSTANTIATE_TEST_SUITE_P(
    AutoAssembly, ConfidenceOf,
    testing::Values(ConfidenceCase{"RightEvenGrid",
                                   {{"seeding_crop.jpg", 0, 0, 160, 120, 40}},
                                   3,
                                   4,
                                   InOrder(0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}),
                                   false},
                    ConfidenceCase{"RightUnevenGrid",
                                   {{"aitzgorri_crop.jpg", 0, 0, 150, 100, 40}},
                                   3,
                                   4,
                                   InOrder(0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}),
                                   false},
                    ConfidenceCase{"RightStrip",
                                   {{"picos_crop.jpg", 0, 70, 156, 26, 26}},
                                   1,
                                   6,
                                   InOrder(0, {0, 1, 2, 3, 4, 5}),
                                   false},
                    // The column's tiles are the strip's only partners on the page besides its own.
                    ConfidenceCase{"RightStripBesideAnotherPicture",
                                   {{"picos_crop.jpg", 0, 80, 140, 40, 40},
                                    {"aitzgorri_crop.jpg", 110, 0, 40, 80, 40}},
                                   1,
                                   4,
                                   InOrder(0, {0, 1, 2, 3}),
                                   false},
                    ConfidenceCase{"TwoTilesExchanged",
                                   {{"seeding_crop.jpg", 0, 0, 160, 120, 40}},
                                   3,
                                   4,
                                   InOrder(0, {0, 1, 2, 3, 4, 6, 5, 7, 8, 9, 10, 11}),
                                   true},
                    // Every seam but one joins best buddies, and that one is the photo's two ends.
                    ConfidenceCase{"StripShiftedRound",
                                   {{"picos_crop.jpg", 0, 70, 156, 26, 26}},
                                   1,
                                   6,
                                   InOrder(0, {3, 4, 5, 0, 1, 2}),
                                   true},
                    ConfidenceCase{"TwoPicturesEndToEnd",
                                   {{"seeding_crop.jpg", 0, 40, 120, 40, 40},
                                    {"picos_crop.jpg", 0, 40, 120, 40, 40}},
                                   1,
                                   6,
                                   {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}},
                                   true},
                    // Each seam of a corner of the picture joins best buddies; its border's
                    // partners are the rest of the picture.
                    ConfidenceCase{"PartOfAPicture",
                                   {{"seeding_crop.jpg", 0, 0, 160, 120, 40}},
                                   2,
                                   2,
                                   InOrder(0, {0, 1, 4, 5}),
                                   true}),
    [](const testing::TestParamInfo<ConfidenceCase>& info) {
      return std::string(info.param.name);
    });

// Two images alone on a page: with no third to compare against, only the seam itself tells a
// picture cut in two from two unrelated images that happen to share a height.
TEST(AutoAssembly, TwoImagesAloneArePictureOnlyWhenThePictureGoesOnAcrossTheirSeam) {
  const TileImage picos = Fixture("picos_crop.jpg");
  const std::vector<TileImage> halves = {CropOf(picos, 80, 40, 40, 40),
                                         CropOf(picos, 40, 40, 40, 40)};
  const AutoResult cut = AssembleAutomatically(halves, kAllTheTime);
  ASSERT_EQ(cut.pictures.size(), 1u);
  EXPECT_EQ(cut.pictures[0].placement, (std::vector<int32_t>{1, 0}));

  const std::vector<TileImage> unrelated = {CropOf(picos, 0, 0, 60, 30),
                                            CropOf(Fixture("seeding_crop.jpg"), 100, 80, 30, 30)};
  const AutoResult apart = AssembleAutomatically(unrelated, kAllTheTime);
  EXPECT_TRUE(apart.pictures.empty());
  EXPECT_EQ(apart.unplaced, (std::vector<int32_t>{0, 1}));
}

TEST(AutoAssembly, NoTwoImagesThatFitGiveNoPicture) {
  const TileImage seeding = Fixture("seeding_crop.jpg");
  const std::vector<TileImage> page = {CropOf(seeding, 0, 0, 30, 20), TileImage{},
                                       CropOf(seeding, 40, 40, 25, 15)};
  const AutoResult result = AssembleAutomatically(page, kAllTheTime);
  EXPECT_TRUE(result.pictures.empty());
  EXPECT_EQ(result.unplaced, (std::vector<int32_t>{0, 1, 2}));
  EXPECT_TRUE(AssembleAutomatically({}).pictures.empty());
}

// With a second core the search grows and merges on two threads; given the time it needs, its
// answer is the one of one core, pictures and confidences alike.
TEST(AutoAssembly, TwoCoresGiveTheAnswerOfOne) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof(all), &all), 0);
  if (CPU_COUNT(&all) < 2) GTEST_SKIP() << "one core only";
  // 8 x 6 tiles of 20 px, enough for the second thread; and a doubtful dark picture of 24 tiles,
  // annealed on both.
  const Cut cut = CutPicture(Fixture("seeding_crop.jpg"), 20, 13);
  ASSERT_GE(cut.tiles.size(), 48u);
  const FixturePage dark = LoadFixturePage("dark_petals");
  int first = 0;
  while (!CPU_ISSET(first, &all)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  for (const std::vector<TileImage>* tiles : {&cut.tiles, &dark.images}) {
    ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
    const AutoResult alone = AssembleAutomatically(*tiles, kAllTheTime);
    ASSERT_EQ(sched_setaffinity(0, sizeof(all), &all), 0);
    const AutoResult together = AssembleAutomatically(*tiles, kAllTheTime);
    ASSERT_EQ(together.pictures.size(), alone.pictures.size());
    for (size_t i = 0; i < alone.pictures.size(); ++i) {
      EXPECT_EQ(together.pictures[i].placement, alone.pictures[i].placement);
      EXPECT_EQ(together.pictures[i].confidence, alone.pictures[i].confidence);
    }
    EXPECT_EQ(together.unplaced, alone.unplaced);
  }
}

TEST(AutoAssembly, NoiseUnderATightBudgetStillGivesAWellFormedResult) {
  std::mt19937 rng(3);
  std::vector<TileImage> page(100);
  for (TileImage& tile : page) {
    tile.Create(64, 64, 24);
    for (size_t i = 0; i < tile.BlockSize(); ++i) tile.Bits()[i] = static_cast<uint8_t>(rng());
  }
  const AutoResult result = AssembleAutomatically(page, std::chrono::milliseconds(5));
  std::vector<int32_t> seen = result.unplaced;
  for (const AutoPicture& p : result.pictures) {
    ASSERT_EQ(p.placement.size(), static_cast<size_t>(p.rows * p.columns));
    for (int32_t i : p.placement) {
      if (i >= 0) seen.push_back(i);
    }
    EXPECT_GE(p.confidence, 0.0);
    EXPECT_LE(p.confidence, 1.0);
    EXPECT_EQ(p.width % 64, 0);
    EXPECT_EQ(p.height % 64, 0);
  }
  std::sort(seen.begin(), seen.end());
  std::vector<int32_t> all(100);
  std::iota(all.begin(), all.end(), 0);
  EXPECT_EQ(seen, all) << "every image once, in a picture or unplaced";
}

}  // namespace
}  // namespace tilvex
