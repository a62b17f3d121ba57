/*
 * Checks the tile strip's layout, deletion, reordering and the rules that enable the edit
 * commands. A test fills the global table, mostly through LoadStrip, sets g_selected where it
 * matters, calls the store functions and compares the widths left in the strip. The table, count,
 * selection and page numbers are globals shared by every test, so the fixture calls ResetTileStore
 * after each one. Widths serve as identities, so the pictures of one strip need different widths,
 * except where a test reads pixels instead.
 */
#include "tiles/tile_store.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "assembly/manual_joining.h"
#include "test_support.h"

namespace tilvex {
namespace {

// Fills the strip with pictures told apart by their widths.
void LoadStrip(std::initializer_list<Size> sizes) {
  // A test may load twice, and the loop below appends at g_tileCount, so the old strip has to go
  // first.
  ResetTileStore();
  for (const Size& size : sizes) {
    TileImage& slot = g_tiles[static_cast<size_t>(g_tileCount++)];
    // A zero width still uses up a slot but puts no picture in it, which is how the tests get an
    // empty image between two real ones.
    if (size.cx > 0) slot = test::MakePicture(size.cx, size.cy);
  }
}

// An empty image shows up as 0; slots at or past g_tileCount are not read.
std::vector<int32_t> StripWidths() {
  std::vector<int32_t> widths;
  for (int32_t i = 0; i < g_tileCount; ++i)
    widths.push_back(g_tiles[static_cast<size_t>(i)].Width());
  return widths;
}

class TileStore : public testing::Test {
 protected:
  void TearDown() override { ResetTileStore(); }
};

TEST_F(TileStore, RelayoutPutsTheImagesInOneTopAlignedRow) {
  LoadStrip({{40, 30}, {50, 60}, {10, 10}});
  // Widths add up and the tallest image sets the height: 40 + 50 + 10 = 100 and max(30, 60, 10) =
  // 60. Right edges are exclusive, so each image starts at the x where the one before it ends.
  EXPECT_EQ(Relayout(), (Size{100, 60}));
  EXPECT_EQ(g_tileRects[0], (Rect{0, 0, 40, 30}));
  EXPECT_EQ(g_tileRects[1], (Rect{40, 0, 90, 60}));
  EXPECT_EQ(g_tileRects[2], (Rect{90, 0, 100, 10}));

  LoadStrip({});
  EXPECT_EQ(Relayout(), (Size{0, 0}));
}

TEST_F(TileStore, AnEmptyImageTakesNoRoom) {
  LoadStrip({{40, 30}, {0, 0}, {10, 10}});
  EXPECT_EQ(Relayout(), (Size{50, 30}));
  // The empty image still gets a rectangle, of no width, at the running x of 40. Rectangles
  // therefore keep the same indexes as images, and the third image also starts at 40.
  EXPECT_EQ(g_tileRects[1], (Rect{40, 0, 40, 0}));
  EXPECT_EQ(g_tileRects[2], (Rect{40, 0, 50, 10}));
}

// One deletion from the strip 10, 20, 30. The name becomes the test's suffix, so it may hold only
// letters, digits and underscores; changed is the expected return value.
struct DeleteCase {
  const char* name;
  int32_t index;
  bool changed;
  std::vector<int32_t> widths;
};

class DeleteImageCases : public TileStore, public testing::WithParamInterface<DeleteCase> {};

TEST_P(DeleteImageCases, RemovesOneImageAndKeepsTheRestInOrder) {
  const DeleteCase& c = GetParam();
  LoadStrip({{10, 5}, {20, 5}, {30, 5}});
  // The selection is set to the deleted index itself, the case where a deletion would be most
  // likely to disturb it.
  g_selected = c.index;
  EXPECT_EQ(DeleteImage(c.index), c.changed);
  EXPECT_EQ(StripWidths(), c.widths);
  EXPECT_EQ(g_selected, c.index) << "deleting never moves the selection";
}

INSTANTIATE_TEST_SUITE_P(
    Indexes, DeleteImageCases,
    testing::Values(DeleteCase{"first", 0, true, {20, 30}}, DeleteCase{"middle", 1, true, {10, 30}},
                    DeleteCase{"last", 2, true, {10, 20}},
                    DeleteCase{"past_the_end_removes_the_last", 7, true, {10, 20}},
                    DeleteCase{"no_selection", -1, false, {10, 20, 30}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TileStore, DeletingTheLastSelectedImageRepeatedlyEmptiesTheStrip) {
  LoadStrip({{10, 5}, {20, 5}, {30, 5}});
  // The selection stays at 2 throughout. The first deletion removes the image there, the next two
  // find 2 past the end and take the last image, and the fourth finds an empty strip and returns
  // false.
  g_selected = 2;
  EXPECT_TRUE(CanDeleteSelected(true));
  EXPECT_TRUE(DeleteImage(g_selected));
  EXPECT_TRUE(CanDeleteSelected(true)) << "the selection names no image yet stays usable";
  EXPECT_TRUE(DeleteImage(g_selected));
  EXPECT_EQ(StripWidths(), std::vector<int32_t>{10});
  EXPECT_TRUE(DeleteImage(g_selected));
  EXPECT_EQ(g_tileCount, 0);
  EXPECT_FALSE(DeleteImage(g_selected));
  EXPECT_EQ(g_tileCount, 0);
}

TEST_F(TileStore, DeleteBackRemovesThePreviousImageAndTheSelectionFollowsItsPicture) {
  LoadStrip({{10, 5}, {20, 5}, {30, 5}});
  g_selected = 2;
  // Removing slot 1 shifts the picture 30 wide from slot 2 to slot 1, and the call lowers
  // g_selected with it. That is why the selection is read afresh for the next call.
  EXPECT_TRUE(DeleteImageBefore(g_selected));
  EXPECT_EQ(StripWidths(), (std::vector<int32_t>{10, 30}));
  EXPECT_EQ(g_selected, 1);
  EXPECT_EQ(g_tiles[static_cast<size_t>(g_selected)].Width(), 30);

  EXPECT_TRUE(DeleteImageBefore(g_selected));
  EXPECT_EQ(StripWidths(), std::vector<int32_t>{30});
  EXPECT_EQ(g_selected, 0);
  EXPECT_FALSE(DeleteImageBefore(g_selected)) << "nothing before the first image";
  EXPECT_FALSE(DeleteImageBefore(-1));
}

TEST_F(TileStore, DeleteBackPastTheEndRemovesTheLastImage) {
  LoadStrip({{10, 5}, {20, 5}, {30, 5}});
  g_selected = 9;
  // The slot before 9 is 8, also past the end, so the last image goes. The selection still drops
  // by one, to 8, although it names no image before or after.
  EXPECT_TRUE(DeleteImageBefore(g_selected));
  EXPECT_EQ(StripWidths(), (std::vector<int32_t>{10, 20}));
  EXPECT_EQ(g_selected, 8);
}

TEST_F(TileStore, ReordersMoveEmptyImagesTooSoNoPictureIsLostOrDoubled) {
  LoadStrip({{10, 5}, {0, 0}, {30, 5}, {40, 5}});
  // Widths run 10, 0, 30, 40, then 0, 30, 40 after the deletion; exchanging slots 2 and 0 gives
  // 40, 30, 0, and removing slot 1 gives 40, 0. The empty slot has to travel like a picture at
  // each step.
  EXPECT_TRUE(DeleteImage(0));
  EXPECT_EQ(StripWidths(), (std::vector<int32_t>{0, 30, 40}));
  g_selected = 2;
  EXPECT_TRUE(MakeSelectedFirst());
  EXPECT_EQ(StripWidths(), (std::vector<int32_t>{40, 30, 0}));
  EXPECT_TRUE(DeleteImageBefore(2));
  EXPECT_EQ(StripWidths(), (std::vector<int32_t>{40, 0}));
}

// Each picture keeps its number in the page through every reorder, so the status bar names its
// file wherever it has gone.
TEST_F(TileStore, PageNumbersMoveWithTheirPictures) {
  LoadStrip({{10, 5}, {20, 5}, {30, 5}, {40, 5}, {50, 5}});
  // LoadStrip writes no page numbers, so the expected pairs rely on ResetTileStore leaving each
  // slot's number equal to its index.
  auto widthsAndNumbers = [] {
    std::vector<std::pair<int32_t, int32_t>> pairs;
    for (int32_t i = 0; i < g_tileCount; ++i) {
      pairs.emplace_back(g_tiles[static_cast<size_t>(i)].Width(),
                         g_tileSegments[static_cast<size_t>(i)]);
    }
    return pairs;
  };
  using Pairs = std::vector<std::pair<int32_t, int32_t>>;
  EXPECT_TRUE(DeleteImage(1));
  EXPECT_EQ(widthsAndNumbers(), (Pairs{{10, 0}, {30, 2}, {40, 3}, {50, 4}}));
  ExchangeTiles(0, 2);
  EXPECT_EQ(widthsAndNumbers(), (Pairs{{40, 3}, {30, 2}, {10, 0}, {50, 4}}));
  // Unlike an exchange, a move shifts the images in between: slot 3 goes to the front and the
  // former slots 0 to 2 each step right. The next move goes the other way, and the image ends
  // exactly at index 2.
  MoveTile(3, 0);
  EXPECT_EQ(widthsAndNumbers(), (Pairs{{50, 4}, {40, 3}, {30, 2}, {10, 0}}));
  MoveTile(0, 2);
  EXPECT_EQ(widthsAndNumbers(), (Pairs{{40, 3}, {30, 2}, {50, 4}, {10, 0}}));
  EXPECT_TRUE(DeleteImageBefore(1));
  EXPECT_EQ(widthsAndNumbers(), (Pairs{{30, 2}, {50, 4}, {10, 0}}));
}

TEST_F(TileStore, MakeFirstExchangesTheSelectedImageWithTheFirst) {
  LoadStrip({{10, 5}, {20, 5}, {30, 5}, {40, 5}, {50, 5}});
  g_selected = 3;
  EXPECT_TRUE(MakeSelectedFirst());
  // Slots 3 and 0 swap, so 10 lands where 40 was and the images between them stay put. The
  // selection is then cleared.
  EXPECT_EQ(StripWidths(), (std::vector<int32_t>{40, 20, 30, 10, 50}));
  EXPECT_EQ(g_selected, -1);

  // Nothing selected, already first, and two indexes past the five images: each is refused without
  // touching the strip.
  for (int32_t selection : {-1, 0, 5, 6}) {
    g_selected = selection;
    EXPECT_FALSE(MakeSelectedFirst()) << "selection " << selection;
  }
  EXPECT_EQ(StripWidths(), (std::vector<int32_t>{40, 20, 30, 10, 50}));
}

TEST_F(TileStore, ExchangedImagesKeepTheirOwnPixels) {
  LoadStrip({});
  g_tiles[0] = test::MakePicture(8, 8, 1);
  g_tiles[1] = test::MakePicture(8, 8, 2);
  g_tileCount = 2;
  const uint32_t first = g_tiles[0].PixelValue(3, 3);
  const uint32_t second = g_tiles[1].PixelValue(3, 3);
  // Both pictures are 8 x 8, so only pixels can tell them apart. Were these two equal, the checks
  // after the exchange would pass without an exchange.
  ASSERT_NE(first, second);
  ExchangeTiles(0, 1);
  EXPECT_EQ(g_tiles[0].PixelValue(3, 3), second);
  EXPECT_EQ(g_tiles[1].PixelValue(3, 3), first);
}

// The first three fields are the inputs, the last three the expected answers.
struct EnablingCase {
  int32_t selected;
  bool stripMode;
  bool firstRowBuilt;
  bool deleteSelected;
  bool deleteBack;
  bool makeFirst;
};

TEST_F(TileStore, EnablingRulesOfTheEditCommands) {
  // The strip is empty here, so the rules look at the selection and the flags, not at the image
  // count: even 57 enables. Delete needs a selection and strip mode, delete back also an image
  // before it, and make first a selection above 0 and no first row built, whatever the strip mode.
  const EnablingCase cases[] = {
      {-1, true, false, false, false, false}, {0, true, false, true, false, false},
      {1, true, false, true, true, true},     {1, false, false, false, false, true},
      {1, true, true, true, true, false},     {1, false, true, false, false, false},
      {57, true, false, true, true, true},
  };
  for (const EnablingCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "selected " << c.selected << " strip " << c.stripMode
                                    << " first row " << c.firstRowBuilt);
    g_selected = c.selected;
    EXPECT_EQ(CanDeleteSelected(c.stripMode), c.deleteSelected);
    EXPECT_EQ(CanDeleteBack(c.stripMode), c.deleteBack);
    EXPECT_EQ(CanMakeFirst(c.firstRowBuilt), c.makeFirst);
  }
}

}  // namespace
}  // namespace tilvex
