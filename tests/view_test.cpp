#include <gtest/gtest.h>

#include <filesystem>

#include "test_support.h"
#include "tiles/tile_store.h"
#include "view/tilvex_view.h"

namespace tilvex {
namespace {

using test::Concat;
using test::EncodeJpeg;

class View : public testing::Test {
 protected:
  void TearDown() override { ResetTileStore(); }

  bool Enabled(uint32_t id) {
    CCmdUI cmdUI(id);
    view.OnUpdateCmdUI(cmdUI);
    return cmdUI.IsEnabled();
  }

  // Opens a page of three pictures, 40x30, 50x60 and 10x10, through File > Open.
  void OpenThreePictures() {
    const std::string page = dir / "site.obml";
    test::WriteFile(page, Concat({{'<', 'p', '>'},
                                  EncodeJpeg(40, 30, 1),
                                  EncodeJpeg(50, 60, 2),
                                  EncodeJpeg(10, 10, 3)}));
    host.openPath = page;
    ASSERT_TRUE(view.OnCmdMsg(ID_FILE_OPEN));
    ASSERT_EQ(g_tileCount, 3);
  }

  test::TempDir dir;
  test::FakeHost host;
  CTilvexView view{host};
};

TEST_F(View, StartsBlankWithEveryEditCommandDisabled) {
  view.OnInitialUpdate();
  EXPECT_EQ(host.scrollSize, (Size{100, 100}));
  test::RecordingDC dc;
  view.OnDraw(dc);
  EXPECT_TRUE(dc.calls.empty());
  EXPECT_EQ(g_selected, -1);
  for (uint32_t id : {ID_DELETE_SELECTED, ID_DELETE_BACK, ID_MAKE_FIRST}) {
    EXPECT_FALSE(Enabled(id)) << id;
  }
  for (uint32_t id : {ID_FILE_NEW, ID_FILE_OPEN}) EXPECT_TRUE(Enabled(id)) << id;
}

TEST_F(View, OpenShowsTheStripAndNamesThePage) {
  OpenThreePictures();
  EXPECT_EQ(host.openFilters, std::vector<std::string>{"Opera mini Files (*.obml)|*.obml||"});
  EXPECT_TRUE(view.m_pageLoaded);
  EXPECT_TRUE(view.m_stripMode);
  EXPECT_EQ(view.m_pageTitle, "site");
  EXPECT_EQ(host.caption, "site.obml - Tilvex");
  EXPECT_EQ(host.scrollSize, (Size{100, 60}));
  EXPECT_EQ(view.m_stripWidth, 100);
  EXPECT_EQ(view.m_stripHeight, 60);
  EXPECT_GT(host.invalidations, 0);
  EXPECT_TRUE(host.messages.empty());
}

TEST_F(View, CancellingTheOpenDialogChangesNothing) {
  OpenThreePictures();
  host.openPath.reset();
  const int invalidations = host.invalidations;
  EXPECT_TRUE(view.OnCmdMsg(ID_FILE_OPEN));
  EXPECT_TRUE(view.m_pageLoaded);
  EXPECT_EQ(host.caption, "site.obml - Tilvex");
  EXPECT_EQ(host.invalidations, invalidations);
}

TEST_F(View, ARefusedPageLeavesTheViewClearedButNamesThePage) {
  std::vector<uint8_t> page;
  for (int i = 0; i < 101; ++i) page.insert(page.end(), {0xFF, 0xD8, 0xFF, 0xE0, 0});
  test::WriteFile(dir / "big.obml", page);
  host.openPath = dir / "big.obml";
  view.OnFileOpen();
  EXPECT_EQ(host.messages, std::vector<std::string>{"Unsupported"});
  EXPECT_FALSE(view.m_pageLoaded);
  EXPECT_EQ(g_tileCount, 100);
  EXPECT_EQ(host.scrollSize, (Size{0, 0}));
  EXPECT_EQ(host.caption, "big.obml - Tilvex");
  EXPECT_EQ(view.m_pageTitle, "big");
}

TEST_F(View, AnUnopenablePageShowsAnEmptyStrip) {
  host.openPath = dir / "missing.obml";
  view.OnFileOpen();
  EXPECT_EQ(host.messages.size(), 1u);
  EXPECT_TRUE(view.m_pageLoaded);
  EXPECT_EQ(g_tileCount, 0);
  EXPECT_EQ(host.scrollSize, (Size{0, 0}));
  EXPECT_EQ(host.caption, "missing.obml - Tilvex");
}

TEST_F(View, NewBlanksTheViewButKeepsTheTableAndSelection) {
  OpenThreePictures();
  g_selected = 1;
  g_assembledImage = test::MakePicture(4, 4);
  view.OnFileNew();
  EXPECT_EQ(host.caption, "Untitled - Tilvex");
  EXPECT_FALSE(view.m_pageLoaded);
  EXPECT_TRUE(view.m_pageTitle.empty());
  EXPECT_FALSE(g_assembledImage.IsValid());
  EXPECT_EQ(host.scrollSize, (Size{0, 0}));
  EXPECT_EQ(g_tileCount, 3);
  EXPECT_EQ(g_selected, 1);
  test::RecordingDC dc;
  view.OnDraw(dc);
  EXPECT_TRUE(dc.calls.empty());
}

TEST_F(View, DrawsEveryImageOneToOneAndTheSelectedOneAgainAsItsNegative) {
  OpenThreePictures();
  g_selected = 1;
  test::RecordingDC dc;
  view.OnDraw(dc);
  ASSERT_EQ(dc.calls.size(), 4u);
  EXPECT_EQ(dc.calls[0].dst, (Rect{0, 0, 40, 30}));
  EXPECT_EQ(dc.calls[0].src, (Rect{0, 0, 40, 30}));
  EXPECT_EQ(dc.calls[1].dst, (Rect{40, 0, 90, 60}));
  EXPECT_EQ(dc.calls[2].dst, dc.calls[1].dst);
  EXPECT_EQ(dc.calls[2].src, (Rect{0, 0, 50, 60}));
  EXPECT_EQ(dc.calls[3].dst, (Rect{90, 0, 100, 10}));
  const auto& picture = dc.calls[1].bits;
  const auto& mark = dc.calls[2].bits;
  ASSERT_EQ(picture.size(), mark.size());
  const int32_t stride = g_tiles[1].Stride();
  for (int32_t y = 0; y < 60; ++y) {
    for (int32_t x = 0; x < 50 * 3; ++x) {
      const size_t at = static_cast<size_t>(y * stride + x);
      ASSERT_EQ(mark[at], 255 - picture[at]) << "byte " << x << " of row " << y;
    }
  }
}

TEST_F(View, OnlyTrueColourPicturesShowTheMark) {
  view.OnFileNew();
  view.m_pageLoaded = true;
  g_tileCount = 3;
  g_tiles[0].Create(4, 4, 8);
  g_tiles[1] = test::MakePicture(4, 4);
  g_tiles[1].ConvertToTrueColor(32);
  g_tiles[2].Create(4, 4, 16);
  tilvex::Relayout();
  struct Case {
    int32_t selected;
    size_t draws;
  };
  for (const Case c : {Case{0, 3}, Case{1, 4}, Case{2, 3}, Case{3, 3}}) {
    g_selected = c.selected;
    test::RecordingDC dc;
    view.OnDraw(dc);
    EXPECT_EQ(dc.calls.size(), c.draws) << "selected " << c.selected;
  }
  g_selected = 1;
  test::RecordingDC dc;
  view.OnDraw(dc);
  ASSERT_EQ(dc.calls.size(), 4u);
  EXPECT_EQ(dc.calls[2].bits[3], 255) << "the mark keeps the alpha bytes";
  EXPECT_EQ(dc.calls[2].bits[0], 255 - dc.calls[1].bits[0]);
}

TEST_F(View, HoldingDelEmptiesTheStripFromTheSelectionOn) {
  OpenThreePictures();
  g_selected = 1;
  std::vector<int32_t> counts;
  for (int i = 0; i < 4; ++i) {
    view.OnKeyDown(VK_DELETE, 1, 0);
    counts.push_back(g_tileCount);
  }
  EXPECT_EQ(counts, (std::vector<int32_t>{2, 1, 0, 0}));
  EXPECT_EQ(host.scrollSize, (Size{0, 0}));
}

TEST_F(View, BackspaceRemovesTheImageBeforeTheSelection) {
  OpenThreePictures();
  g_selected = 2;
  view.OnKeyDown(VK_BACK, 1, 0);
  EXPECT_EQ(g_tileCount, 2);
  EXPECT_EQ(g_selected, 1);
  EXPECT_EQ(g_tiles[1].Width(), 10);
  EXPECT_EQ(host.scrollSize, (Size{50, 30}));
  view.OnKeyDown('A', 1, 0);
  EXPECT_EQ(g_tileCount, 2);
}

TEST_F(View, KeysDoNothingOnceTheStripIsNoLongerFree) {
  OpenThreePictures();
  g_selected = 1;
  view.m_stripMode = false;
  view.OnKeyDown(VK_DELETE, 1, 0);
  view.OnKeyDown(VK_BACK, 1, 0);
  EXPECT_EQ(g_tileCount, 3);
  EXPECT_FALSE(view.OnCmdMsg(ID_DELETE_SELECTED)) << "disabled commands do not run";
  EXPECT_EQ(g_tileCount, 3);
}

TEST_F(View, RightClickClearsTheSelectionAndRepaintsOnlyWhenThereWasOne) {
  OpenThreePictures();
  int invalidations = host.invalidations;
  view.OnRButtonDown(0, {5, 5});
  EXPECT_EQ(host.invalidations, invalidations);
  g_selected = 2;
  view.OnRButtonDown(0, {5, 5});
  EXPECT_EQ(g_selected, -1);
  EXPECT_EQ(host.invalidations, invalidations + 1);
}

TEST_F(View, EditCommandsRunThroughTheirEnablingRules) {
  OpenThreePictures();
  g_selected = 2;
  EXPECT_TRUE(Enabled(ID_MAKE_FIRST));
  EXPECT_TRUE(view.OnCmdMsg(ID_MAKE_FIRST));
  EXPECT_EQ(g_tiles[0].Width(), 10);
  EXPECT_EQ(g_selected, -1);
  EXPECT_FALSE(view.OnCmdMsg(ID_MAKE_FIRST));
  EXPECT_FALSE(view.OnCmdMsg(ID_DELETE_BACK));

  g_selected = 1;
  view.m_firstRowBuilt = true;
  EXPECT_FALSE(Enabled(ID_MAKE_FIRST));
  EXPECT_TRUE(view.OnCmdMsg(ID_DELETE_BACK));
  EXPECT_EQ(g_tileCount, 2);
  EXPECT_TRUE(view.OnCmdMsg(ID_DELETE_SELECTED));
  EXPECT_EQ(g_tileCount, 1);
  EXPECT_EQ(host.scrollSize, (Size{g_tiles[0].Width(), g_tiles[0].Height()}));
  EXPECT_FALSE(view.OnCmdMsg(ID_APP_ABOUT)) << "not the view's command";
}

}  // namespace
}  // namespace tilvex
