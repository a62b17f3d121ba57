/*
 * Checks how a picture is put together from its tiles: edge scores, the first row, the rows below
 * it, the composed image and the clicks that reorder tiles. The Assembly tests work on global
 * state, namely the tiles, their rectangles, the placement list, the selection and the assembled
 * image, which SetStrip fills and the fixture clears afterwards. A full run goes from
 * BuildFirstRow through PlaceRemainingRows and PlacedBounds to ComposePicture, each step using
 * what the earlier ones left. Several tests write the placement list or the rectangles by hand
 * instead, to test one step alone. Most tiles have plain borders in chosen colours, so that the
 * expected winner can be worked out on paper.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <random>

#include "assembly/columns.h"
#include "assembly/compose.h"
#include "assembly/continue_attaching.h"
#include "assembly/edges.h"
#include "assembly/first_row.h"
#include "assembly/manual_joining.h"
#include "assembly/pixel_distance.h"
#include "test_support.h"
#include "tiles/tile_store.h"

namespace tilvex {
namespace {

using test::Cut;
using test::DetailedPicture;

// A picture of one colour whose left-most and right-most columns and top and bottom rows may
// carry colours of their own (blue + 256 green + 65536 red).
struct Edges {
  uint32_t fill = 0x808080;
  std::optional<uint32_t> left, right, top, bottom;
};

// Writes three bytes, lowest first, so 0xFF0000 puts 255 into the red byte p[2]. A fourth byte, at
// 32 bits, would keep its old value.
void Paint(TileImage& image, int32_t x, int32_t y, uint32_t colour) {
  uint8_t* p = image.PixelAddress(x, y);
  p[0] = colour & 0xFF;
  p[1] = (colour >> 8) & 0xFF;
  p[2] = (colour >> 16) & 0xFF;
}

// Makes a 24-bit tile. The order of painting matters at the corners: top and bottom go on last, so
// a corner pixel takes their colour and not that of the left or right column. This enters the edge
// scores wherever a tile has both.
TileImage EdgeTile(int32_t width, int32_t height, const Edges& edges) {
  TileImage image;
  image.Create(width, height, 24);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) Paint(image, x, y, edges.fill);
  }
  for (int32_t y = 0; y < height; ++y) {
    if (edges.left) Paint(image, 0, y, *edges.left);
    if (edges.right) Paint(image, width - 1, y, *edges.right);
  }
  for (int32_t x = 0; x < width; ++x) {
    if (edges.top) Paint(image, x, 0, *edges.top);
    if (edges.bottom) Paint(image, x, height - 1, *edges.bottom);
  }
  return image;
}

// Replaces the whole strip. The store is reset first so that the images fill it from index 0, and
// Relayout comes last because the rectangles depend on the sizes of the images now in it. The
// caller must not pass more images than g_tiles has room for.
void SetStrip(std::vector<TileImage> images) {
  ResetTileStore();
  for (auto& image : images) g_tiles[static_cast<size_t>(g_tileCount++)] = std::move(image);
  Relayout();
}

class Assembly : public testing::Test {
 protected:
  // The store is global, so tiles left here would be seen by the next test.
  void TearDown() override { ResetTileStore(); }
};

TEST(Edges, AreThePixelValuesOfTheOuterRowsAndColumnsAtEveryDepth) {
  for (uint16_t bits : {8, 16, 24, 32}) {
    TileImage image;
    ASSERT_TRUE(image.Create(5, 4, bits));
    // 37 is odd, so the byte values repeat only after 256 bytes. The 5 x 4 pixels take 80 bytes at
    // 32 bits, so an edge read from a wrong row or column gives other values.
    for (size_t i = 0; i < image.BlockSize(); ++i)
      image.Bits()[i] = static_cast<uint8_t>(i * 37 + 11);
    const TileEdges edges = EdgesOf(image);
    for (int32_t x = 0; x < 5; ++x) {
      EXPECT_EQ(edges.top[static_cast<size_t>(x)], image.PixelValue(x, 0)) << bits;
      EXPECT_EQ(edges.bottom[static_cast<size_t>(x)], image.PixelValue(x, 3)) << bits;
    }
    for (int32_t y = 0; y < 4; ++y) {
      EXPECT_EQ(edges.left[static_cast<size_t>(y)], image.PixelValue(0, y)) << bits;
      EXPECT_EQ(edges.right[static_cast<size_t>(y)], image.PixelValue(4, y)) << bits;
    }
  }
  // An image that was never created has no pixels to read; its edges come back empty.
  EXPECT_TRUE(EdgesOf(TileImage{}).top.empty());
}

TEST(PixelDistance, UsesTheLowThreeBytesOnly) {
  EXPECT_DOUBLE_EQ(PixelDistance(0x000000, 0x000000), 0.0);
  // Red differs by 3 and green by 4, so the distance is the root of 9 + 16, which is 5.
  EXPECT_DOUBLE_EQ(PixelDistance(0x030400, 0x000000), 5.0);
  EXPECT_DOUBLE_EQ(PixelDistance(0xFF000000, 0x00000000), 0.0) << "alpha takes no part";
  EXPECT_DOUBLE_EQ(PixelDistance(0xFFFFFF, 0x000000), std::sqrt(3.0 * 255 * 255));
  EXPECT_DOUBLE_EQ(PixelDistance(7, 2), 5.0) << "palette indices differ by their difference";
}

TEST(Columns, OffersTheDivisorsBelowTheCountSortedAsText) {
  using List = std::vector<std::string>;
  EXPECT_EQ(ColumnChoices(12), (List{"1", "2", "3", "4", "6"}));
  // As text "12" sorts before "2". The count itself, 24, is left out, since it would make a single
  // row.
  EXPECT_EQ(ColumnChoices(24), (List{"1", "12", "2", "3", "4", "6", "8"}));
  EXPECT_EQ(ColumnChoices(7), List{"1"});
  EXPECT_EQ(ColumnChoices(1), List{});
  EXPECT_EQ(ColumnChoices(0), List{});
  EXPECT_EQ(ColumnsPrompt(24), "There are 24 Images\nSelect Columns number");
}

TEST(Columns, ReadsTheTypedTextAsAtoiDoes) {
  // Text without a leading number gives 0, which IsValidColumnCount refuses, and a number too
  // large for 32 bits stops at the largest value instead of wrapping round.
  const std::pair<const char*, int32_t> cases[] = {
      {"4", 4},   {"  12", 12}, {"+3", 3}, {"-2", -2}, {"7 columns", 7},
      {"x4", 0},  {"", 0},      {" ", 0},  {"-", 0},   {"99999999999", 2147483647},
      {"\t5", 5}, {"0012", 12},
  };
  for (const auto& [text, value] : cases)
    EXPECT_EQ(ParseColumns(text), value) << '"' << text << '"';
}

TEST(Columns, ValidCountsLieBetweenOneAndOneLessThanTheImages) {
  EXPECT_TRUE(IsValidColumnCount(1, 2));
  EXPECT_TRUE(IsValidColumnCount(11, 12));
  EXPECT_FALSE(IsValidColumnCount(12, 12));
  EXPECT_FALSE(IsValidColumnCount(0, 12));
  EXPECT_FALSE(IsValidColumnCount(-3, 12));
  // For one image the range would run from 1 to 0, so no count is valid.
  EXPECT_FALSE(IsValidColumnCount(1, 1));
  EXPECT_EQ(ColumnsRangeMessage(12), "The number of columns must be from 1 to 11 for 12 images.");
  EXPECT_EQ(ColumnsRangeMessage(1), "At least two images are needed to assemble a picture.");
}

TEST_F(Assembly, FirstRowFollowsTheBestMatchingRightEdges) {
  // The row should read 0 (right edge red), 3 (left red, right green), 1 (left green), with 2
  // (left blue) left over.
  SetStrip({EdgeTile(10, 8, {.right = 0xFF0000}), EdgeTile(10, 8, {.left = 0x00FF00}),
            EdgeTile(10, 8, {.left = 0x0000FF}),
            EdgeTile(10, 8, {.left = 0xF00000, .right = 0x00F000})});
  // Copied before the call, because BuildFirstRow exchanges images inside the store and index 3
  // holds another one afterwards.
  const TileImage third = g_tiles[3];
  // Image 3's left edge is 15 a pixel from image 0's right edge (0xFF against 0xF0), so it trades
  // places with image 1. That image, now at index 3, is 15 a pixel from the new right edge and
  // trades with image 2, which ends up last.
  BuildFirstRow(3);
  EXPECT_EQ(g_tiles[1].PixelValue(0, 0), third.PixelValue(0, 0));
  EXPECT_EQ(g_tiles[2].PixelValue(0, 0), 0x00FF00u);
  EXPECT_EQ(g_tiles[3].PixelValue(0, 0), 0x0000FFu);
  // The images themselves move, so the list for the first row simply counts up.
  EXPECT_EQ(std::vector<int32_t>(g_placementList.begin(), g_placementList.begin() + 3),
            (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(g_selected, -1);
}

TEST_F(Assembly, FirstRowStartsWithTheSelectedImage) {
  SetStrip({EdgeTile(10, 8, {.fill = 1}), EdgeTile(10, 8, {.fill = 2}),
            EdgeTile(10, 8, {.fill = 3}), EdgeTile(10, 8, {.fill = 4})});
  g_selected = 3;
  // The selected image 3 trades with image 0, and the selection is used up: left standing, it
  // would be taken as the first half of the next click.
  BuildFirstRow(1);
  EXPECT_EQ(g_tiles[0].PixelValue(5, 5), 4u);
  EXPECT_EQ(g_tiles[3].PixelValue(5, 5), 1u);
  EXPECT_EQ(g_placementList[0], 0);
  EXPECT_EQ(g_selected, -1);
}

TEST_F(Assembly, FirstRowTiesGoToTheLowerIndex) {
  // Images 2 and 3 continue image 0's right edge equally well, image 1 worse.
  SetStrip({EdgeTile(10, 8, {.right = 0x000010}), EdgeTile(10, 8, {.fill = 1, .left = 0x000050}),
            EdgeTile(10, 8, {.fill = 2, .left = 0x000030}),
            EdgeTile(10, 8, {.fill = 3, .left = 0x000030})});
  // Against 0x10, images 2 and 3 are 32 a pixel off (0x30) and image 1 is 64 (0x50). The different
  // fills tell which of the two equals was taken.
  BuildFirstRow(2);
  EXPECT_EQ(g_tiles[1].PixelValue(5, 5), 2u) << "of two equal scores the lower index wins";
}

TEST_F(Assembly, FirstRowNeverChoosesAnImageOfAnotherHeight) {
  SetStrip({EdgeTile(10, 8, {.right = 0xFF0000}), EdgeTile(10, 8, {.fill = 1, .left = 0x0000FF}),
            EdgeTile(10, 9, {.fill = 2, .left = 0xFF0000})});
  // Image 2 matches the red edge exactly but is 9 pixels high where the row is 8, so the badly
  // matching image 1 must win.
  BuildFirstRow(2);
  EXPECT_EQ(g_tiles[1].PixelValue(5, 5), 1u);
  EXPECT_EQ(g_tiles[2].Height(), 9);
}

TEST_F(Assembly, APlaceNoImageFitsKeepsItsImage) {
  SetStrip(
      {EdgeTile(10, 8, {.fill = 1}), EdgeTile(10, 5, {.fill = 2}), EdgeTile(10, 6, {.fill = 3})});
  // Heights 8, 5 and 6 leave no candidate for place 1. Its own image stays and is still entered in
  // the list, so the row has no hole.
  BuildFirstRow(2);
  EXPECT_EQ(g_tiles[1].PixelValue(5, 1), 2u);
  EXPECT_EQ(g_placementList[1], 1);
}

// Compares size, depth and the bytes that hold pixels. Padding at the end of a row is left out,
// since its content says nothing about the picture; at 32 bits the alpha byte does count.
bool SamePixels(const TileImage& a, const TileImage& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.ColorBits() != b.ColorBits()) {
    return false;
  }
  for (int32_t y = 0; y < a.Height(); ++y) {
    if (std::memcmp(a.RowAddress(y), b.RowAddress(y),
                    static_cast<size_t>(a.Width()) * a.ColorBits() / 8) != 0) {
      return false;
    }
  }
  return true;
}

// Small tiles are widened one after the other; 12 tiles of 700 x 500 are enough bytes for the
// widening to run beside the copying.
class ShuffledAssembly : public Assembly,
                         public ::testing::WithParamInterface<std::pair<int, int>> {};

TEST_P(ShuffledAssembly, AShuffledPictureComesBackWithEveryTileInItsPlace) {
  constexpr int32_t kRows = 3, kColumns = 4;
  const auto [kTileW, kTileH] = GetParam();
  const TileImage picture = DetailedPicture(kColumns * kTileW, kRows * kTileH);
  std::vector<int> order(kRows * kColumns);
  std::iota(order.begin(), order.end(), 0);
  // A fixed seed gives the same shuffle in each run with the same library, so a failure can be
  // repeated.
  std::mt19937 random(5);
  std::shuffle(order.begin(), order.end(), random);
  std::vector<TileImage> tiles;
  for (int piece : order) {
    // Piece 6 of a picture four columns wide lies in column 2, row 1; with tiles of 40 x 30 it is
    // cut at (80, 30).
    tiles.push_back(
        Cut(picture, piece % kColumns * kTileW, piece / kColumns * kTileH, kTileW, kTileH));
  }
  SetStrip(std::move(tiles));
  // Selects the tile that holds piece 0, the top left corner. BuildFirstRow starts with the
  // selected image; without this the row would start from whatever piece the shuffle put at index
  // 0.
  g_selected = static_cast<int32_t>(std::find(order.begin(), order.end(), 0) - order.begin());

  BuildFirstRow(kColumns);
  Relayout();
  const int32_t placed = PlaceRemainingRows(kColumns, kColumns);
  EXPECT_EQ(placed, kRows * kColumns);
  const Rect bounds = PlacedBounds(placed);
  EXPECT_EQ(bounds, (Rect{0, 0, kColumns * kTileW, kRows * kTileH}));
  ComposePicture(bounds);
  EXPECT_EQ(g_assembledImage.ColorBits(), 24);
  EXPECT_TRUE(SamePixels(g_assembledImage, picture));
  // Each tile is left at 32 bits with its own pixels, whichever thread widened it.
  for (int32_t i = 0; i < g_tileCount; ++i) {
    // The images have changed places by now, so the shuffle order no longer tells what a slot
    // holds. Its rectangle does: it names the part of the picture that the image must show.
    const Rect& r = g_tileRects[static_cast<size_t>(i)];
    TileImage expected = Cut(picture, r.left, r.top, kTileW, kTileH);
    expected.ConvertToTrueColor(32);
    EXPECT_TRUE(SamePixels(g_tiles[static_cast<size_t>(i)], expected)) << "tile " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(, ShuffledAssembly,
                         ::testing::Values(std::pair{40, 30}, std::pair{700, 500}),
                         [](const auto& info) {
                           // Gives names such as 40x30. GoogleTest accepts only letters, digits
                           // and underscores here, and the names must differ.
                           return std::to_string(info.param.first) + "x" +
                                  std::to_string(info.param.second);
                         });

// Composing for the view leaves the widening for later and copies the upper and lower half of a
// large picture on two cores. Overlapping images, the later one over the earlier, across the
// middle, images of other depths and a gap of black: the same picture as in one pass.
TEST_F(Assembly, APictureComposedInTwoBandsIsThePictureComposedInOnePass) {
  std::vector<TileImage> images;
  for (int i = 0; i < 4; ++i) {
    TileImage image;
    ASSERT_TRUE(image.Create(1500, 900, 24));
    // The factor is 7, 9, 11 or 13 depending on the image, so the four differ and an overlap shows
    // which image lies on top. The product is formed before the shift.
    for (size_t b = 0; b < image.BlockSize(); ++b)
      image.Bits()[b] = static_cast<uint8_t>(b * (7 + 2 * i) >> 3);
    images.push_back(std::move(image));
  }
  images[3].ConvertToTrueColor(32);  // opaque, of another depth
  SetStrip(std::move(images));
  const Rect at[] = {
      {0, 0, 1500, 900}, {700, 500, 2200, 1400}, {100, 1300, 1600, 2200}, {2300, 100, 3800, 1000}};
  // Overrides the strip layout. Image 1 covers a corner of image 0, image 2 covers part of image 1
  // and crosses row 1500, the middle of the 3000 rows, where a mistake at the seam would show.
  for (size_t i = 0; i < 4; ++i) g_tileRects[i] = at[i];
  // Over 32 MiB, so that the picture is copied in two bands.
  const Rect bounds{0, 0, 4600, 3000};
  // Composing and widening change the tiles' depth, so the second pass needs these copies to start
  // from the same 24-bit and 32-bit images. At three bytes a pixel the bounds come to 41,400,000
  // bytes, against 33,554,432 in 32 MiB.
  std::vector<TileImage> before(g_tiles.begin(), g_tiles.begin() + 4);

  // With true the tiles keep their depth until WidenTiles is called. Image 3 is not in the check
  // below because it was at 32 bits from the start.
  ComposePicture(bounds, true);
  // A copy, since the next ComposePicture replaces the global picture.
  const TileImage banded = g_assembledImage;
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(g_tiles[i].ColorBits(), 24) << "left for later";
  WidenTiles();
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(g_tiles[i].ColorBits(), 32);

  for (size_t i = 0; i < 4; ++i) g_tiles[i] = before[i];
  ComposePicture(bounds);
  EXPECT_TRUE(SamePixels(banded, g_assembledImage));
  EXPECT_EQ(g_assembledImage.PixelValue(3700, 2100), 0u) << "no image there";
  EXPECT_EQ(g_assembledImage.PixelValue(4500, 2900), 0u) << "no image there";
}

// Enough rows for the sides to be read on two cores: each image still gets its own edges.
TEST_F(Assembly, TheEdgesOfATallStripAreEachImagesOwnWhenReadOnTwoCores) {
  std::vector<TileImage> images;
  for (int i = 0; i < 3; ++i) {
    TileImage image;
    // Three pixels wide keeps the images small while the sides add up to 123,000 rows. The heights
    // differ, so an edge credited to the wrong image already has the wrong length.
    ASSERT_TRUE(image.Create(3, 40000 + 1000 * i, 24));
    for (size_t b = 0; b < image.BlockSize(); ++b)
      image.Bits()[b] = static_cast<uint8_t>(b * (5 + 2 * i) >> 2);
    images.push_back(std::move(image));
  }
  SetStrip(std::move(images));

  const std::vector<TileEdges> edges = EdgesOfStrip();
  ASSERT_EQ(edges.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    // Reading one image by itself gives the reference for the edges read from the whole strip.
    const TileEdges alone = EdgesOf(g_tiles[i]);
    EXPECT_EQ(edges[i].left.size(), static_cast<size_t>(40000 + 1000 * i)) << i;
    EXPECT_EQ(edges[i].left, alone.left) << i;
    EXPECT_EQ(edges[i].right, alone.right) << i;
    EXPECT_EQ(edges[i].top, alone.top) << i;
    EXPECT_EQ(edges[i].bottom, alone.bottom) << i;
  }
}

TEST_F(Assembly, SixImagesInTwoColumnsMakeATwoByThreePicture) {
  std::vector<TileImage> tiles;
  for (int i = 0; i < 6; ++i)
    tiles.push_back(EdgeTile(100, 80, {.fill = static_cast<uint32_t>(i)}));
  SetStrip(std::move(tiles));
  BuildFirstRow(2);
  Relayout();
  const int32_t placed = PlaceRemainingRows(2, 2);
  EXPECT_EQ(placed, 6);
  const Rect bounds = PlacedBounds(placed);
  EXPECT_EQ(bounds, (Rect{0, 0, 200, 240}));
  ComposePicture(bounds);
  EXPECT_EQ(g_assembledImage.Width(), 200);
  EXPECT_EQ(g_assembledImage.Height(), 240);
  // Which image goes where is left open. The test asks that the rectangles keep the tile size and
  // start on multiples of 100 and 80, as in a grid without gaps or shifts.
  for (int32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(g_tiles[static_cast<size_t>(i)].ColorBits(), 32) << "every image is left at 32 bits";
    const Rect& r = g_tileRects[static_cast<size_t>(i)];
    EXPECT_EQ(r.Width(), 100);
    EXPECT_EQ(r.Height(), 80);
    EXPECT_EQ(r.left % 100, 0);
    EXPECT_EQ(r.top % 80, 0);
  }
}

TEST_F(Assembly, ColumnsKeepTheirWidth) {
  // First row 128, 128, 64 wide; below, images of each width, and a 64-wide decoy whose edges
  // match the third column perfectly but is 128 wide.
  std::vector<TileImage> tiles{EdgeTile(128, 20, {.fill = 1, .bottom = 0x101010}),
                               EdgeTile(128, 20, {.fill = 2, .bottom = 0x202020}),
                               EdgeTile(64, 20, {.fill = 3, .bottom = 0x303030}),
                               EdgeTile(128, 20, {.fill = 4, .top = 0x303030}),
                               EdgeTile(128, 20, {.fill = 5}),
                               EdgeTile(64, 20, {.fill = 6, .top = 0x909090})};
  SetStrip(std::move(tiles));
  // Sets the first row by hand, so BuildFirstRow cannot rearrange the images and the indices below
  // still mean the tiles as listed.
  g_placementList[0] = 0, g_placementList[1] = 1, g_placementList[2] = 2;
  const int32_t placed = PlaceRemainingRows(3, 3);
  ASSERT_EQ(placed, 6);
  EXPECT_EQ(g_placementList[5], 5) << "the only 64-wide image goes under the 64-wide column";
  // The third column starts at 128 + 128 = 256 and the second row at 20, the height of the first.
  EXPECT_EQ(g_tileRects[5], (Rect{256, 20, 320, 40}));
  EXPECT_EQ(PlacedBounds(placed), (Rect{0, 0, 320, 40}));
}

TEST_F(Assembly, PlacesBelowTheFirstColumnScoreTheTopEdgeOthersBothEdges) {
  // Two rows of two. Image 2 continues image 0's bottom best; for the second column, image 3
  // matches the anchor's bottom worse than image 4 but the left neighbour's right edge much
  // better, and both edges count there.
  std::vector<TileImage> tiles{
      EdgeTile(10, 10, {.fill = 1, .bottom = 0x000000}),
      EdgeTile(10, 10, {.fill = 2, .bottom = 0x000000}),
      EdgeTile(10, 10, {.fill = 3, .right = 0x00FF00, .top = 0x000000}),
      EdgeTile(10, 10, {.fill = 4, .left = 0x00FF00, .top = 0x000030}),
      EdgeTile(10, 10, {.fill = 5, .left = 0x0000FF, .top = 0x000000}),
  };
  SetStrip(std::move(tiles));
  g_placementList[0] = 0, g_placementList[1] = 1;
  // In the second row's second place, image 3 is 48 a pixel off along the top, 528 in all with the
  // corner. Image 4 fits the top exactly but is about 360 a pixel off along nine rows of the left
  // side, some 3245. By the top edge alone image 4 would win.
  const int32_t placed = PlaceRemainingRows(2, 2);
  // Images 2 and 4 both match the black bottom edge exactly; the lower index takes the place.
  EXPECT_EQ(g_placementList[2], 2);
  EXPECT_EQ(g_placementList[3], 3);
  // A fifth image is still left for a third row, so the count may be more than 4.
  EXPECT_GE(placed, 4);
}

TEST_F(Assembly, BelowTheFirstRowTiesGoToTheLowerIndex) {
  SetStrip({EdgeTile(10, 10, {.fill = 1, .bottom = 0x000010}),
            EdgeTile(10, 10, {.fill = 2, .top = 0x000050}),
            EdgeTile(10, 10, {.fill = 3, .top = 0x000030}),
            EdgeTile(10, 10, {.fill = 4, .top = 0x000030})});
  g_placementList[0] = 0;
  // In a single column only the top edge counts: against 0x10, image 1 is 64 a pixel off and
  // images 2 and 3 are 32.
  PlaceRemainingRows(1, 1);
  EXPECT_EQ(g_placementList[1], 2) << "of two equal scores the lower index wins";
}

// Past the first column a place takes only an image as high as its left neighbour, however
// well another continues both edges.
TEST_F(Assembly, PastTheFirstColumnTheHeightOfTheLeftNeighbourRules) {
  SetStrip({
      EdgeTile(10, 10, {.fill = 1, .bottom = 0x0000F0}),
      EdgeTile(10, 10, {.fill = 2, .bottom = 0x00F000}),
      EdgeTile(10, 10, {.fill = 3, .right = 0xF00000, .top = 0x0000F0}),
      // The decoy: both edges perfect, but two pixels higher than image 2.
      EdgeTile(10, 12, {.fill = 4, .left = 0xF00000, .top = 0x00F000}),
      EdgeTile(10, 10, {.fill = 5, .left = 0xE00000, .top = 0x00E000}),
  });
  g_placementList[0] = 0, g_placementList[1] = 1;
  // Image 4 is 16 a pixel off on both edges, corners aside, and still wins, because the decoy is
  // 12 high and its left neighbour 10.
  PlaceRemainingRows(2, 2);
  EXPECT_EQ(g_placementList[2], 2);
  EXPECT_EQ(g_placementList[3], 4);
}

// Each distance joins the sum in double precision and the sum is kept as a float. The edge is
// one on which that differs both from adding in float and from adding in double throughout, so
// a change of either kind shows.
TEST(EdgeScores, EachDistanceIsAddedInDoubleAndTheSumKeptAsAFloat) {
  std::mt19937 random(7);
  std::vector<uint32_t> a(64), b(64);
  for (size_t i = 0; i < a.size(); ++i) a[i] = random() & 0xFFFFFF, b[i] = random() & 0xFFFFFF;
  float asTheRuleSays = 0;
  float inFloat = 0;
  double inDouble = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const double d = PixelDistance(a[i], b[i]);
    // The running sum is widened, the distance added in double, and the result rounded back to
    // float at each step. Rounding once at the end or adding floats gives other last bits, and
    // those can decide a near tie.
    asTheRuleSays = static_cast<float>(static_cast<double>(asTheRuleSays) + d);
    inFloat += static_cast<float>(d);
    inDouble += d;
  }
  // Guards the test itself: were the three sums equal for this edge, the checks below would pass
  // whichever way the code added.
  ASSERT_NE(asTheRuleSays, inFloat) << "the edge no longer tells the ways apart";
  ASSERT_NE(asTheRuleSays, static_cast<float>(inDouble)) << "the edge no longer tells them apart";

  float sum = 0;
  AddEdgeDistance(sum, a, b);
  EXPECT_EQ(sum, asTheRuleSays);
  // Without a best score to beat, the full score comes back: the sum divided by the 64 pixel
  // pairs.
  EXPECT_EQ(ScoreBelow({{a, b}}, 64.0f, std::nullopt), asTheRuleSays / 64.0f);
}

// BestCandidate sums several candidates side by side; it must pick exactly what ScoreBelow,
// run over them in order with the best so far, picks: the same scores to the last bit, ties to
// the first.
TEST(EdgeScores, TheBestCandidateIsTheOneScoreBelowKeepsInOrder) {
  // The lengths lie on both sides of 32 and reach several multiples of it, so that full chunks,
  // remainders and edges shorter than a chunk are all summed. Counts that are not round leave some
  // candidates over when several are summed together.
  const struct {
    const char* name;
    size_t length;
    bool twoEdges;
    int count;
    uint32_t noise;  // how far candidates stray from the placed edge, per channel
    int copies;      // each distinct candidate appears this many times in a row
  } cases[] = {
      {"one_pixel", 1, false, 3, 255, 1},
      {"under_a_chunk", 31, false, 9, 40, 1},
      {"a_chunk", 32, true, 8, 40, 1},
      {"just_over_a_chunk", 33, true, 17, 6, 1},
      {"long_faint_differences", 256, true, 40, 2, 1},
      {"long_one_edge", 513, false, 23, 3, 1},
      {"exact_ties", 64, true, 24, 4, 3},
      {"all_the_same", 40, false, 12, 0, 12},
      {"a_lone_candidate", 100, true, 1, 9, 1},
  };
  std::mt19937 random(11);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (int trial = 0; trial < 20; ++trial) {
      auto edge = [&](size_t n) {
        std::vector<uint32_t> e(n);
        for (auto& v : e) v = random() & 0xFFFFFFFFu;  // the alpha byte must not count
        return e;
      };
      auto near = [&](const std::vector<uint32_t>& placed) {
        std::vector<uint32_t> e(placed.size());
        for (size_t i = 0; i < e.size(); ++i) {
          // The alpha byte is drawn afresh, so a sum that let it count would differ from the
          // reference.
          uint32_t v = random() & 0xFF000000u;
          for (int shift = 0; shift < 24; shift += 8) {
            // With noise 6 the draw is 0 to 12, less 6, so a channel strays by -6 to 6. The casts
            // come before the subtraction, which would wrap round in unsigned arithmetic.
            const int byte = static_cast<int>((placed[i] >> shift) & 0xFF) +
                             static_cast<int>(random() % (2 * c.noise + 1)) -
                             static_cast<int>(c.noise);
            // Clamped to a byte, so that a channel cannot spill into the next one.
            v |= static_cast<uint32_t>(std::clamp(byte, 0, 255)) << shift;
          }
          e[i] = v;
        }
        return e;
      };
      const std::vector<uint32_t> first = edge(c.length);
      // Three pixels longer than the first edge, so that code taking one length for both is
      // caught.
      const std::vector<uint32_t> second =
          c.twoEdges ? edge(c.length + 3) : std::vector<uint32_t>();
      std::vector<std::vector<uint32_t>> firsts, seconds;
      for (int k = 0; k < c.count; ++k) {
        // With 3 copies, candidates 0, 1 and 2 are the same, then 3, 4 and 5, which gives exact
        // ties whose first member must win.
        if (k % c.copies == 0) {
          firsts.push_back(near(first));
          seconds.push_back(c.twoEdges ? near(second) : std::vector<uint32_t>());
        } else {
          firsts.push_back(firsts.back());
          seconds.push_back(seconds.back());
        }
      }
      const float pairs = static_cast<float>(first.size() + second.size());
      std::vector<CandidateEdges> candidates;
      int32_t expected = -1;
      std::optional<float> best;
      for (int k = 0; k < c.count; ++k) {
        const int32_t index = 3 * k + 1;  // indices of the store, not positions in the list
        candidates.push_back(
            {index, firsts[static_cast<size_t>(k)], seconds[static_cast<size_t>(k)]});
        const auto score = c.twoEdges
                               ? ScoreBelow({{first, firsts[static_cast<size_t>(k)]},
                                             {second, seconds[static_cast<size_t>(k)]}},
                                            pairs, best)
                               : ScoreBelow({{first, firsts[static_cast<size_t>(k)]}}, pairs, best);
        // ScoreBelow gives nothing unless the score beats the best so far, so an equal candidate
        // later in the order does not replace the earlier one.
        if (score) expected = index, best = score;
      }
      EXPECT_EQ(BestCandidate(first, second, candidates, pairs), expected) << "trial " << trial;
    }
  }
  // With no candidates there is no index to give, hence -1.
  EXPECT_EQ(BestCandidate(std::vector<uint32_t>(4), {}, {}, 4.0f), -1);
}

TEST_F(Assembly, PlacesLeftOverInTheLastRowStayEmpty) {
  std::vector<TileImage> tiles;
  for (int i = 0; i < 5; ++i) tiles.push_back(EdgeTile(10, 10, {.fill = static_cast<uint32_t>(i)}));
  SetStrip(std::move(tiles));
  g_placementList[0] = 0, g_placementList[1] = 1;
  const int32_t placed = PlaceRemainingRows(2, 2);
  // Five images in two columns need three rows, so six places are counted although the last is
  // empty.
  ASSERT_EQ(placed, 6);
  EXPECT_EQ(g_placementList[5], -1);
  EXPECT_EQ(PlacedBounds(placed), (Rect{0, 0, 20, 30}));
}

TEST_F(Assembly, ImagesThatFitNowhereEndTheWalkInsteadOfLoopingForever) {
  SetStrip(
      {EdgeTile(10, 10, {}), EdgeTile(10, 10, {}), EdgeTile(7, 7, {}), EdgeTile(0 + 3, 3, {})});
  g_placementList[0] = 0, g_placementList[1] = 1;
  const int32_t placed = PlaceRemainingRows(2, 2);
  EXPECT_EQ(placed, 4) << "one row of two empty places, then no progress";
  EXPECT_EQ(g_placementList[2], -1);
  EXPECT_EQ(g_placementList[3], -1);
  // Empty places add nothing to the bounds, so the bottom stays at 10 and no blank row is
  // composed.
  EXPECT_EQ(PlacedBounds(placed), (Rect{0, 0, 20, 10}));
}

TEST_F(Assembly, EmptyImagesAreNeverCandidates) {
  SetStrip(
      {EdgeTile(10, 10, {}), EdgeTile(10, 10, {}), TileImage{}, EdgeTile(10, 10, {.fill = 9})});
  BuildFirstRow(2);
  EXPECT_TRUE(g_tiles[1].IsValid());
  Relayout();
  const int32_t placed = PlaceRemainingRows(2, 2);
  // Image 1 already matches exactly and stays at index 1, so index 2 still names the empty image
  // here and must not turn up in the list.
  EXPECT_EQ(std::count(g_placementList.begin(), g_placementList.begin() + placed, 2), 0);
}

// The four bytes are blue, green, red and alpha, in the order they have in a 32-bit tile.
struct CombineCase {
  const char* name;
  std::array<uint8_t, 4> canvas;
  std::array<uint8_t, 4> tile;
  std::array<uint8_t, 4> result;
};

TEST(Combine, EveryRowOfTheRule) {
  // D = 255*Ta + 255*Ca - Ta*Ca, W = 255*Ca - Ta*Ca; channel = (T*255*Ta + C*W) / D.
  // Ca 100, Ta 50: D = 12750 + 25500 - 5000 = 33250, W = 25500 - 5000 = 20500.
  // blue: (200*255*50 + 10*20500)/33250 = (2550000 + 205000)/33250 = 82 (82.86)
  // alpha: 33250/255 = 130 (130.39)
  const CombineCase cases[] = {
      {"both_transparent", {10, 20, 30, 0}, {40, 50, 60, 0}, {255, 255, 255, 0}},
      {"transparent_canvas", {10, 20, 30, 0}, {40, 50, 60, 77}, {40, 50, 60, 77}},
      {"transparent_image", {10, 20, 30, 99}, {40, 50, 60, 0}, {10, 20, 30, 99}},
      {"opaque_image", {10, 20, 30, 99}, {40, 50, 60, 255}, {40, 50, 60, 255}},
      {"blend", {10, 0, 255, 100}, {200, 0, 0, 50}, {82, 0, 157, 130}},
  };
  // With both alphas 0, D is 0 and the formula would divide by zero, so that case has a fixed
  // result, white with alpha 0. In the blend, red is 255 * 20500 / 33250 = 157.2, and the fraction
  // is dropped.
  for (const CombineCase& c : cases) {
    // CombinePixel writes its result over the canvas pixel, so it works on a copy of the case's
    // own.
    std::array<uint8_t, 4> canvas = c.canvas;
    CombinePixel(canvas.data(), c.tile.data());
    EXPECT_EQ(canvas, c.result) << c.name;
  }
}

TEST_F(Assembly, CanvasPixelsNoImageCoversStayBlack) {
  SetStrip({EdgeTile(10, 10, {.fill = 0x123456}), EdgeTile(10, 5, {.fill = 0x654321})});
  // Puts the 5-pixel-high image beside the first. The bounds are still 10 high, which leaves the
  // lower half of the right side uncovered.
  g_tileRects[1] = Rect{10, 0, 20, 5};
  g_placementList[0] = 0, g_placementList[1] = 1;
  ComposePicture(PlacedBounds(2));
  ASSERT_EQ(g_assembledImage.Width(), 20);
  ASSERT_EQ(g_assembledImage.Height(), 10);
  EXPECT_EQ(g_assembledImage.PixelValue(3, 3), 0x123456u);
  EXPECT_EQ(g_assembledImage.PixelValue(15, 3), 0x654321u);
  EXPECT_EQ(g_assembledImage.PixelValue(15, 8), 0u);
}

TEST_F(Assembly, ImagesWithTheirOwnAlphaAreBlendedOverTheCanvas) {
  auto tile = [](uint8_t b, uint8_t g, uint8_t r, uint8_t a) {
    TileImage image;
    image.Create(4, 4, 32);
    for (int32_t y = 0; y < 4; ++y) {
      for (int32_t x = 0; x < 4; ++x) {
        uint8_t* p = image.PixelAddress(x, y);
        p[0] = b, p[1] = g, p[2] = r, p[3] = a;
      }
    }
    return image;
  };
  SetStrip({tile(10, 0, 255, 100), tile(200, 0, 0, 50), tile(1, 2, 3, 0)});
  g_tileRects[0] = Rect{0, 0, 4, 4};
  // Overlaps the first image in columns 2 and 3, so that blended pixels and pixels of either image
  // alone appear in one row.
  g_tileRects[1] = Rect{2, 0, 6, 4};
  g_tileRects[2] = Rect{0, 4, 4, 8};
  g_placementList[0] = 0, g_placementList[1] = 1, g_placementList[2] = 2;
  ComposePicture(PlacedBounds(3));
  ASSERT_EQ(g_assembledImage.ColorBits(), 24);
  EXPECT_EQ(g_assembledImage.PixelValue(0, 0), 0xFF000Au) << "the first image alone";
  // Blue 82 is 0x52 and red 157 is 0x9D, the blend case of the Combine test above.
  EXPECT_EQ(g_assembledImage.PixelValue(3, 0), 0x9D0052u) << "blended as the rule says";
  EXPECT_EQ(g_assembledImage.PixelValue(5, 0), 0x0000C8u) << "over an empty canvas";
  // Covered by a wholly transparent image, this pixel turns white, while the uncovered one at (5,
  // 5) stays black.
  EXPECT_EQ(g_assembledImage.PixelValue(1, 5), 0xFFFFFFu) << "transparent over transparent";
  EXPECT_EQ(g_assembledImage.PixelValue(5, 5), 0u) << "nothing there";
  EXPECT_EQ(g_tiles[1].PixelValue(0, 0) >> 24, 50u) << "images keep their alpha";
}

// Widths tell the pictures apart in the click tests.
void FiveInAStrip() {
  std::vector<TileImage> tiles;
  for (int i = 0; i < 5; ++i) tiles.push_back(EdgeTile(10 + i, 10, {}));
  SetStrip(std::move(tiles));
}

// Reads the strip from left to right as original numbers: a width of 13 is image 3, wherever it
// now stands.
std::vector<int32_t> Order() {
  std::vector<int32_t> order;
  for (int32_t i = 0; i < g_tileCount; ++i)
    order.push_back(g_tiles[static_cast<size_t>(i)].Width() - 10);
  return order;
}

Point CenterOf(int32_t index) {
  const Rect& r = g_tileRects[static_cast<size_t>(index)];
  return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// The two clicks are given as positions in the strip; order lists the original image numbers after
// the second click.
struct ClickCase {
  const char* name;
  int32_t first;
  int32_t second;
  uint32_t flags;
  bool firstRowBuilt;
  ClickOutcome outcome;
  std::vector<int32_t> order;
};

TEST_F(Assembly, ClicksInTheStrip) {
  const ClickCase cases[] = {
      {"ctrl_moves_forward",
       1,
       3,
       MK_LBUTTON | MK_CONTROL,
       false,
       ClickOutcome::kMoved,
       {0, 2, 3, 1, 4}},
      {"ctrl_moves_back",
       3,
       1,
       MK_LBUTTON | MK_CONTROL,
       false,
       ClickOutcome::kMoved,
       {0, 3, 1, 2, 4}},
      {"shift_too_exchanges",
       1,
       3,
       MK_LBUTTON | MK_CONTROL | MK_SHIFT,
       false,
       ClickOutcome::kExchangedInStrip,
       {0, 3, 2, 1, 4}},
      {"ctrl_after_first_row_exchanges",
       1,
       3,
       MK_LBUTTON | MK_CONTROL,
       true,
       ClickOutcome::kExchangedInStrip,
       {0, 3, 2, 1, 4}},
      {"plain_click_exchanges",
       1,
       4,
       MK_LBUTTON,
       true,
       ClickOutcome::kExchangedInStrip,
       {0, 4, 2, 3, 1}},
      {"same_image_twice",
       2,
       2,
       MK_LBUTTON,
       false,
       ClickOutcome::kExchangedInStrip,
       {0, 1, 2, 3, 4}},
  };
  for (const ClickCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Built again for each case, because the clicks before have reordered the strip.
    FiveInAStrip();
    EXPECT_EQ(ClickTile(CenterOf(c.first), MK_LBUTTON, c.firstRowBuilt, true),
              ClickOutcome::kSelected);
    EXPECT_EQ(g_selected, c.first);
    // Starting from 0 1 2 3 4, moving image 1 to position 3 shifts 2 and 3 down and gives 0 2 3 1
    // 4; exchanging the two leaves 2 in place and gives 0 3 2 1 4.
    EXPECT_EQ(ClickTile(CenterOf(c.second), c.flags, c.firstRowBuilt, true), c.outcome);
    EXPECT_EQ(Order(), c.order);
    EXPECT_EQ(g_selected, -1);
  }
}

TEST_F(Assembly, AClickOnNothingEndsTheSelection) {
  FiveInAStrip();
  ClickTile(CenterOf(2), MK_LBUTTON, false, true);
  // The images are 60 pixels wide taken together, so x = 1000 lies beyond them. A miss drops the
  // selection and leaves the order alone.
  EXPECT_EQ(ClickTile({1000, 5}, MK_LBUTTON, false, true), ClickOutcome::kMissed);
  EXPECT_EQ(g_selected, -1);
  EXPECT_EQ(Order(), (std::vector<int32_t>{0, 1, 2, 3, 4}));
  g_selected = 17;  // names no image: the next click selects
  EXPECT_EQ(ClickTile(CenterOf(4), MK_LBUTTON, false, true), ClickOutcome::kSelected);
  EXPECT_EQ(g_selected, 4);
}

TEST_F(Assembly, InTheGridOnlyImagesOfOneSizeTradePlaces) {
  SetStrip({EdgeTile(128, 128, {.fill = 1}), EdgeTile(128, 128, {.fill = 2}),
            EdgeTile(64, 128, {.fill = 3})});
  ClickTile(CenterOf(0), MK_LBUTTON, true, false);
  // The last argument is false for the grid. There the rectangles stay and the images trade, so a
  // 64-wide image would not fill a 128-wide place; the exchange is refused and the selection ends.
  EXPECT_EQ(ClickTile(CenterOf(2), MK_LBUTTON, true, false), ClickOutcome::kNotSameSize);
  EXPECT_EQ(g_tiles[0].PixelValue(1, 1), 1u);
  EXPECT_EQ(g_selected, -1);
  // Taken before the exchange, to compare with afterwards.
  const std::array<Rect, 3> rects{g_tileRects[0], g_tileRects[1], g_tileRects[2]};
  ClickTile(CenterOf(0), MK_LBUTTON, true, false);
  EXPECT_EQ(ClickTile(CenterOf(1), MK_LBUTTON, true, false), ClickOutcome::kExchangedInGrid);
  EXPECT_EQ(g_tiles[0].PixelValue(1, 1), 2u);
  EXPECT_EQ(g_tiles[1].PixelValue(1, 1), 1u);
  EXPECT_EQ(g_tileRects[0], rects[0]) << "rectangles stay where they are";
  EXPECT_EQ(g_tileRects[1], rects[1]);
}

TEST_F(Assembly, OverlappingRectanglesGiveTheClickToTheLowerIndex) {
  FiveInAStrip();
  // Both rectangles now cover the same point, so the answer depends on the search order alone.
  g_tileRects[3] = g_tileRects[1];
  EXPECT_EQ(TileAt(CenterOf(1)), 1);
}

}  // namespace
}  // namespace tilvex
