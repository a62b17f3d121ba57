/*
 * Drives CTilvexView through commands, keys and mouse events against a fake host, then checks the
 * dialogs, texts, scroll sizes, drawing calls and pictures that result. Encoded images are joined
 * into a page file in a temporary folder, opened into the global tile strip, arranged through
 * Attach and Continue Attaching or by automatic assembly, composed into g_assembledImage and
 * saved. The order matters: a page must be open before a first row can be built, and a first row
 * must stand before attaching can continue. The fixtures build on each other, from a bare view to
 * a page of six equal tiles to a page of two photographs. Tiles, selection, placements and the
 * composed picture are globals that outlive a view, so TearDown resets the store.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <stdexcept>

#include "assembly/auto_assembly.h"
#include "assembly/compose.h"
#include "assembly/continue_attaching.h"
#include "assembly/manual_joining.h"
#include "test_support.h"
#include "tiles/tile_store.h"
#include "view/status_text.h"
#include "view/tilvex_view.h"
#include "view/zoom.h"

namespace tilvex {
namespace {

using test::Concat;
using test::EncodeJpeg;

class View : public testing::Test {
 protected:
  void TearDown() override { ResetTileStore(); }

  // Asking through OnUpdateCmdUI covers the mapping from command id to rule as well as the rule
  // itself.
  bool Enabled(uint32_t id) {
    CCmdUI cmdUI(id);
    view.OnUpdateCmdUI(cmdUI);
    return cmdUI.IsEnabled();
  }

  // Opens a page of three pictures, 40x30, 50x60 and 10x10, through File > Open.
  void OpenThreePictures() {
    const std::string page = dir / "site.obml";
    // Three bytes that belong to no picture come first, so opening has to find the images inside
    // the page.
    test::WriteFile(page, Concat({{'<', 'p', '>'},
                                  EncodeJpeg(40, 30, 1),
                                  EncodeJpeg(50, 60, 2),
                                  EncodeJpeg(10, 10, 3)}));
    host.openPath = page;
    // A failed ASSERT leaves this helper only; the calling test carries on.
    ASSERT_TRUE(view.OnCmdMsg(ID_FILE_OPEN));
    ASSERT_EQ(g_tileCount, 3);
  }

  // The view is built from host, so host has to be declared before it. Members are destroyed in
  // reverse order, which also keeps the host and the folder alive until the view is gone.
  test::TempDir dir;
  test::FakeHost host;
  CTilvexView view{host};
};

TEST_F(View, StartsBlankWithEveryEditCommandDisabled) {
  view.OnInitialUpdate();
  // Before any page the view asks for a scroll area of 100 x 100; after New or a page without
  // pictures it is 0 x 0.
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
  // The title drops the extension, as it goes into the names of segment and save files; the
  // caption keeps the full file name.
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
  // With no path to give, the fake host's open dialog counts as cancelled. The command still
  // returns true, because it was handled.
  host.openPath.reset();
  const int invalidations = host.invalidations;
  EXPECT_TRUE(view.OnCmdMsg(ID_FILE_OPEN));
  EXPECT_TRUE(view.m_pageLoaded);
  EXPECT_EQ(host.caption, "site.obml - Tilvex");
  EXPECT_EQ(host.invalidations, invalidations);
}

TEST_F(View, ARefusedPageLeavesTheViewClearedButNamesThePage) {
  std::vector<uint8_t> page;
  // Each five-byte run counts as the start of one picture, and 101 of them are one more than a
  // page may hold.
  for (int i = 0; i < 101; ++i) page.insert(page.end(), {0xFF, 0xD8, 0xFF, 0xE0, 0});
  test::WriteFile(dir / "big.obml", page);
  host.openPath = dir / "big.obml";
  view.OnFileOpen();
  EXPECT_EQ(host.messages, std::vector<std::string>{"Unsupported"});
  EXPECT_FALSE(view.m_pageLoaded);
  // The hundred slots stay counted although the page is refused. None of them holds a picture,
  // which leaves the scroll size at zero.
  EXPECT_EQ(g_tileCount, 100);
  EXPECT_EQ(host.scrollSize, (Size{0, 0}));
  EXPECT_EQ(host.caption, "big.obml - Tilvex");
  EXPECT_EQ(view.m_pageTitle, "big");
}

TEST_F(View, AnUnopenablePageShowsAnEmptyStrip) {
  host.openPath = dir / "missing.obml";
  view.OnFileOpen();
  EXPECT_EQ(host.messages.size(), 1u);
  // A missing page gives one message but still counts as loaded, with an empty strip; a refused
  // page does not count as loaded.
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
  // New leaves the tiles in the table. Drawing depends on m_pageLoaded, which is why nothing is
  // painted below even though three images and a selection remain.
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
  // Three images and one mark. The mark comes straight after its own image and covers the same
  // rectangle; source rectangles start at 0, 0 in each image's own pixels.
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
    // At three bytes a pixel, 50 pixels take 150 bytes. Padding up to the stride is left out of
    // the comparison.
    for (int32_t x = 0; x < 50 * 3; ++x) {
      const size_t at = static_cast<size_t>(y * stride + x);
      ASSERT_EQ(mark[at], 255 - picture[at]) << "byte " << x << " of row " << y;
    }
  }
}

TEST_F(View, OnlyTrueColourPicturesShowTheMark) {
  // The strip is built by hand here to get depths that a page of JPEGs does not give. New clears
  // the view, and m_pageLoaded must then be set or OnDraw would paint nothing.
  view.OnFileNew();
  view.m_pageLoaded = true;
  g_tileCount = 3;
  g_tiles[0].Create(4, 4, 8);
  g_tiles[1] = test::MakePicture(4, 4);
  g_tiles[1].ConvertToTrueColor(32);
  g_tiles[2].Create(4, 4, 16);
  // Images put straight into the table have no rectangles until the strip is laid out.
  tilvex::Relayout();
  struct Case {
    int32_t selected;
    size_t draws;
  };
  // Only the 32-bit image at index 1 gets a fourth draw. The 8-bit and 16-bit ones are drawn
  // without a mark, and index 3 lies past the end.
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
  // Byte 3 is the alpha of the first pixel. Were it inverted too, an opaque mark would turn
  // transparent.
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
  // The selection stays at 1, so Del takes the images 50 and 10 wide as each slides into that
  // slot. Then 1 is past the end and the last image goes, and the fourth press finds nothing.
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
  // The image of 50 x 60 is gone, so 40 + 10 = 50 wide and only 30 high.
  EXPECT_EQ(host.scrollSize, (Size{50, 30}));
  view.OnKeyDown('A', 1, 0);
  EXPECT_EQ(g_tileCount, 2);
}

TEST_F(View, KeysDoNothingOnceTheStripIsNoLongerFree) {
  OpenThreePictures();
  g_selected = 1;
  // Set by hand to the state Continue Attaching leaves. Keys and menu commands reach the deletion
  // by different routes, so both are tried.
  view.m_stripMode = false;
  view.OnKeyDown(VK_DELETE, 1, 0);
  view.OnKeyDown(VK_BACK, 1, 0);
  EXPECT_EQ(g_tileCount, 3);
  EXPECT_FALSE(view.OnCmdMsg(ID_DELETE_SELECTED)) << "disabled commands do not run";
  EXPECT_EQ(g_tileCount, 3);
}

TEST_F(View, RightClickClearsTheSelectionAndRepaintsOnlyWhenThereWasOne) {
  OpenThreePictures();
  // Nothing is selected yet, so the first click must not cause a repaint.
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
  // Make First cleared the selection, so both commands are now disabled, and OnCmdMsg returns
  // false without running them.
  EXPECT_FALSE(view.OnCmdMsg(ID_MAKE_FIRST));
  EXPECT_FALSE(view.OnCmdMsg(ID_DELETE_BACK));

  g_selected = 1;
  // A built first row blocks Make First alone. The strip now reads 10, 50, 40 wide: delete back
  // removes the first and lowers the selection to 0, then delete removes the 50, which leaves the
  // image of 40 x 30.
  view.m_firstRowBuilt = true;
  EXPECT_FALSE(Enabled(ID_MAKE_FIRST));
  EXPECT_TRUE(view.OnCmdMsg(ID_DELETE_BACK));
  EXPECT_EQ(g_tileCount, 2);
  EXPECT_TRUE(view.OnCmdMsg(ID_DELETE_SELECTED));
  EXPECT_EQ(g_tileCount, 1);
  EXPECT_EQ(host.scrollSize, (Size{g_tiles[0].Width(), g_tiles[0].Height()}));
  // A command the view does not know gives false, just as a disabled one does.
  EXPECT_FALSE(view.OnCmdMsg(ID_APP_ABOUT)) << "not the view's command";
}

// Six tiles of 20 x 10 from a page, assembled in two columns.
TEST_F(View, DrawsOnlyTheImagesInSight) {
  OpenThreePictures();  // at x 0..40, 40..90 and 90..100
  g_selected = 0;
  // Rectangles are half-open: a clip ending at x 40 misses image 1, which starts there, and a clip
  // starting at x 100 misses image 2, which ends there.
  const struct {
    Rect clip;
    std::vector<Rect> drawn;
  } table[] = {
      {{45, 0, 89, 5}, {{40, 0, 90, 60}}},
      {{0, 0, 40, 30}, {{0, 0, 40, 30}, {0, 0, 40, 30}}},  // with its mark
      {{39, 40, 95, 41}, {{40, 0, 90, 60}}},               // image 0 ends at y 30, image 2 at 10
      {{100, 0, 200, 60}, {}},
  };
  for (const auto& row : table) {
    test::RecordingDC dc;
    dc.clip = row.clip;
    view.OnDraw(dc);
    std::vector<Rect> drawn;
    for (const auto& call : dc.calls) drawn.push_back(call.dst);
    EXPECT_EQ(drawn, row.drawn) << row.clip.left << "," << row.clip.top;
  }
}

TEST_F(View, ZoomCommandsStepAroundTheMiddleOfTheWindowAndFitFollowsIt) {
  OpenThreePictures();  // a strip of 100 x 60
  host.viewportSize = {50, 200};
  EXPECT_TRUE(view.OnCmdMsg(ID_VIEW_ZOOM_IN));
  EXPECT_DOUBLE_EQ(view.ZoomFactor(), 1.5);
  // Keeping a point in place means the scroll position has to move with the factor. Across the
  // height, (50 + 100) / 1.5 gives 100 again.
  EXPECT_EQ(view.ClientToPicture({25, 100}), (Point{25, 100})) << "the middle stays in place";
  view.OnCmdMsg(ID_VIEW_ZOOM_OUT);
  view.OnCmdMsg(ID_VIEW_ZOOM_OUT);
  // The steps run 2/3, 1, 1.5, so two steps out from 1.5 pass through actual size.
  EXPECT_DOUBLE_EQ(view.ZoomFactor(), 2.0 / 3);
  view.OnCmdMsg(ID_VIEW_ACTUAL_SIZE);
  EXPECT_DOUBLE_EQ(view.ZoomFactor(), 1.0);

  view.OnCmdMsg(ID_VIEW_FIT_TO_WINDOW);
  // The tighter direction decides: 50 / 100 = 0.5 against 200 / 60. With a window 80 wide the same
  // rule gives 0.8.
  EXPECT_DOUBLE_EQ(view.ZoomFactor(), 0.5);
  host.viewportSize = {80, 200};
  view.OnSize();
  EXPECT_DOUBLE_EQ(view.ZoomFactor(), 0.8) << "a fitted view fits the window again";
  view.OnCmdMsg(ID_VIEW_ZOOM_IN);
  // From a factor between two steps, zooming goes to the next step, 1.0, and does not multiply 0.8
  // by 1.5. It also ends fitting, so the window of 40 below does not bring the factor to 0.4.
  EXPECT_DOUBLE_EQ(view.ZoomFactor(), 1.0);
  host.viewportSize = {40, 200};
  view.OnSize();
  EXPECT_DOUBLE_EQ(view.ZoomFactor(), 1.0) << "zooming leaves fitting";

  EXPECT_TRUE(Enabled(ID_VIEW_ZOOM_IN));
  // Far more presses than there are steps, to show that the factor stops exactly at the limit.
  // There only the command that would go further is disabled.
  for (int i = 0; i < 30; ++i) view.OnCmdMsg(ID_VIEW_ZOOM_IN);
  EXPECT_DOUBLE_EQ(view.ZoomFactor(), kMaxZoom);
  EXPECT_FALSE(Enabled(ID_VIEW_ZOOM_IN));
  EXPECT_TRUE(Enabled(ID_VIEW_ZOOM_OUT));
  for (int i = 0; i < 30; ++i) view.OnCmdMsg(ID_VIEW_ZOOM_OUT);
  EXPECT_DOUBLE_EQ(view.ZoomFactor(), kMinZoom);
  EXPECT_FALSE(Enabled(ID_VIEW_ZOOM_OUT));
}

TEST_F(View, CtrlWheelZoomsAroundThePointerAndThePlainWheelScrolls) {
  OpenThreePictures();
  // Returning false leaves the plain wheel to the window's own scrolling.
  EXPECT_FALSE(view.OnMouseWheel(0, 120, {30, 20}));
  EXPECT_EQ(host.zoomChanges, 0);
  EXPECT_TRUE(view.OnMouseWheel(MK_CONTROL, 120, {30, 20}));
  EXPECT_DOUBLE_EQ(view.ZoomFactor(), 1.5);
  EXPECT_EQ(view.ClientToPicture({30, 20}), (Point{30, 20})) << "the pointer's point stays";
  host.scrollPosition = {11, 9};
  // The scroll position is added before dividing by the factor: (11 + 7) / 1.5 = 12 and (9 + 9) /
  // 1.5 = 12.
  EXPECT_EQ(view.ClientToPicture({7, 9}), (Point{12, 12}));
  EXPECT_TRUE(view.OnMouseWheel(MK_CONTROL, -240, {7, 9}));
  EXPECT_DOUBLE_EQ(view.ZoomFactor(), 2.0 / 3) << "two notches out";
  EXPECT_EQ(view.ClientToPicture({7, 9}), (Point{12, 12}));
  // A touchpad's fractions of a notch add up to one.
  EXPECT_TRUE(view.OnMouseWheel(MK_CONTROL, 60, {7, 9}));
  // Half a notch changes nothing yet but is remembered, so the next half completes the step from
  // 2/3 to 1.
  EXPECT_DOUBLE_EQ(view.ZoomFactor(), 2.0 / 3);
  EXPECT_TRUE(view.OnMouseWheel(MK_CONTROL, 60, {7, 9}));
  EXPECT_DOUBLE_EQ(view.ZoomFactor(), 1.0);
}

TEST_F(View, ClicksHitThePictureUnderThePointerAtAnyZoom) {
  OpenThreePictures();  // at x 0..40, 40..90 and 90..100
  // Client points become picture points by adding the scroll and dividing by the zoom. At 0.5, x
  // 19 gives 38 in image 0 and x 20 gives 40, the first column of image 1. At 2.0 with a scroll of
  // 100, x 80 gives 90, image 2; y 25 then gives 12, below that image's height of 10, so nothing
  // is hit.
  const struct {
    double zoom;
    Point scroll;
    Point client;
    int32_t selected;
  } table[] = {
      {0.5, {0, 0}, {19, 5}, 0},     {0.5, {0, 0}, {20, 5}, 1}, {0.5, {0, 0}, {46, 4}, 2},
      {2.0, {0, 0}, {79, 5}, 0},     {2.0, {0, 0}, {80, 5}, 1}, {2.0, {100, 0}, {80, 5}, 2},
      {2.0, {100, 0}, {80, 25}, -1},
  };
  for (const auto& row : table) {
    view.ZoomTo(row.zoom, {0, 0});
    // Set after ZoomTo, which moves the scroll position itself to hold its point in place.
    host.scrollPosition = row.scroll;
    // With an image already selected, the click would reorder the strip instead of selecting.
    g_selected = -1;
    view.OnLButtonDown(MK_LBUTTON, row.client);
    EXPECT_EQ(g_selected, row.selected) << row.zoom << " at " << row.client.x;
  }
}

TEST_F(View, ACtrlClickAtHalfSizeMovesOntoThePictureDrawnUnderIt) {
  OpenThreePictures();  // 40, 50 and 10 wide: on screen at x 0..20, 20..45 and 45..50
  view.ZoomTo(0.5, {0, 0});
  view.OnLButtonDown(MK_LBUTTON, {5, 5});
  // The point 46, 4 at half size is 92, 8 in the strip, on the last image. With Ctrl the selected
  // picture moves to that slot and the others close up: 50, 10, 40. A plain click would have
  // exchanged the two, giving 10, 50, 40.
  view.OnLButtonDown(MK_LBUTTON | MK_CONTROL, {46, 4});
  std::vector<int32_t> widths;
  for (int32_t i = 0; i < g_tileCount; ++i)
    widths.push_back(g_tiles[static_cast<size_t>(i)].Width());
  EXPECT_EQ(widths, (std::vector<int32_t>{50, 10, 40}));
  EXPECT_EQ(host.scrollSize, (Size{100, 60}));
}

TEST_F(View, PointerTextNamesTheImageAndItsFileAndFollowsItWhenItMoves) {
  OpenThreePictures();  // 40x30, 50x60 and 10x10
  EXPECT_EQ(view.PointerText({45, 59}), "Image 1: 50 x 60, 24 bits, site_1.jpg");
  EXPECT_EQ(view.PointerText({0, 0}), "Image 0: 40 x 30, 24 bits, site_0.jpg");
  // Image 2 is only 10 high, so y 20 lies under it; x 100 is the first column past the strip.
  EXPECT_EQ(view.PointerText({95, 20}), "");
  EXPECT_EQ(view.PointerText({100, 0}), "");
  view.OnLButtonDown(MK_LBUTTON, {5, 5});
  view.OnLButtonDown(MK_LBUTTON, {45, 5});
  // The number is the picture's place in the page, not its slot. After the exchange the picture in
  // slot 0 is still image 1 with its own file, and image 0 now starts at x 50.
  EXPECT_EQ(view.PointerText({5, 5}), "Image 1: 50 x 60, 24 bits, site_1.jpg");
  EXPECT_EQ(view.PointerText({55, 5}), "Image 0: 40 x 30, 24 bits, site_0.jpg");
  view.OnFileNew();
  EXPECT_EQ(view.PointerText({5, 5}), "");
}

TEST(StatusText, ProgressAndCancelTexts) {
  EXPECT_EQ(LoadingText(4), "Loading image 4 ...");
  EXPECT_EQ(CancelledText(5), "Cancelled after 5 images");
  EXPECT_EQ(CancelledText(1), "Cancelled after 1 image");
}

class Assembling : public View {
 protected:
  void OpenSixTiles() {
    const std::string page = dir / "tiles.obml";
    std::vector<std::vector<uint8_t>> parts;
    // Six tiles of one size, each from a different seed so that their pixels can tell them apart.
    for (int i = 0; i < 6; ++i) parts.push_back(EncodeJpeg(20, 10, i * 40));
    test::WriteFile(page, Concat({parts[0], parts[1], parts[2], parts[3], parts[4], parts[5]}));
    host.openPath = page;
    view.OnFileOpen();
    ASSERT_EQ(g_tileCount, 6);
  }

  void Attach(const char* columns) {
    host.columnsAnswer = columns;
    // Runs as a command, so a page must be open and the command enabled.
    ASSERT_TRUE(view.OnCmdMsg(ID_START_AUTO_ATTACH));
  }
};

TEST_F(Assembling, ProcessCommandsFollowThePageAndTheFirstRow) {
  EXPECT_FALSE(Enabled(ID_START_AUTO_ATTACH));
  EXPECT_FALSE(Enabled(ID_DETACH_ALL));
  EXPECT_FALSE(Enabled(ID_CONTINUE_ATTACHING));
  OpenSixTiles();
  EXPECT_TRUE(Enabled(ID_START_AUTO_ATTACH));
  EXPECT_TRUE(Enabled(ID_DETACH_ALL));
  EXPECT_FALSE(Enabled(ID_CONTINUE_ATTACHING));
  Attach("2");
  // Continue Attaching is open only between a built first row and its own run, while starting
  // again and detaching stay possible afterwards.
  EXPECT_TRUE(Enabled(ID_CONTINUE_ATTACHING));
  EXPECT_FALSE(Enabled(ID_MAKE_FIRST));
  EXPECT_TRUE(view.OnCmdMsg(ID_CONTINUE_ATTACHING));
  EXPECT_FALSE(Enabled(ID_CONTINUE_ATTACHING));
  EXPECT_TRUE(Enabled(ID_START_AUTO_ATTACH));
  EXPECT_TRUE(Enabled(ID_DETACH_ALL));
}

TEST_F(Assembling, StartAutoAttachAsksForColumnsAndReminds) {
  OpenSixTiles();
  g_selected = 3;
  Attach("2");
  EXPECT_EQ(host.columnsPrompts,
            std::vector<std::string>{"There are 6 Images\nSelect Columns number"});
  // The list offers 1 to 3 for six images, though the range named for a bad answer goes up to 5.
  EXPECT_EQ(host.columnsChoices, (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(view.m_columnCount, 2);
  // Only the first row is placed at this stage, one image for each of the two columns.
  EXPECT_EQ(view.m_placedCount, 2);
  EXPECT_TRUE(view.m_canContinue);
  EXPECT_TRUE(view.m_firstRowBuilt);
  EXPECT_EQ(g_selected, -1);
  EXPECT_EQ(host.messages, std::vector<std::string>{std::string(kMsgCheckFirstRow)});

  host.messages.clear();
  // This switches off the reminder alone; the first row is still built.
  view.m_skipFirstRowMessage = 1;
  Attach("2");
  EXPECT_TRUE(host.messages.empty());
}

TEST_F(Assembling, AbortOrABadCountChangesNothing) {
  OpenSixTiles();
  g_selected = 2;
  host.columnsAnswer.reset();
  view.OnStartAutoAttach();
  // Cancelling the prompt says nothing, while each of these five answers brings one message. Six
  // columns are refused for six images because the highest count is one below the number of
  // images.
  for (const char* text : {"0", "6", "-1", "abc", "99"}) {
    host.columnsAnswer = text;
    view.OnStartAutoAttach();
  }
  EXPECT_FALSE(view.m_canContinue);
  EXPECT_FALSE(view.m_firstRowBuilt);
  EXPECT_EQ(g_selected, 2);
  EXPECT_EQ(host.messages.size(), 5u);
  EXPECT_EQ(host.messages[0], "The number of columns must be from 1 to 5 for 6 images.");
}

TEST_F(Assembling, ContinueAttachingShowsTheGridAndComposesThePicture) {
  OpenSixTiles();
  Attach("2");
  view.OnContinueAttaching();
  EXPECT_EQ(view.m_placedCount, 6);
  EXPECT_FALSE(view.m_stripMode);
  EXPECT_FALSE(view.m_canContinue);
  // Two columns by three rows of 20 x 10 tiles make 40 x 30. The scroll area adds a margin of 20
  // each way; the composed picture has none.
  EXPECT_EQ(host.scrollSize, (Size{60, 50}));
  EXPECT_EQ(g_assembledImage.Width(), 40);
  EXPECT_EQ(g_assembledImage.Height(), 30);
  EXPECT_EQ(g_assembledImage.ColorBits(), 24);
  view.OnKeyDown(VK_DELETE, 1, 0);
  EXPECT_EQ(g_tileCount, 6) << "keys do nothing on the grid";
}

// A 2 x 2 picture whose tiles A B C D stand in the page as A B X C D, X undecodable.
TEST_F(Assembling, TilesAfterAnUndecodablePictureAreAssembled) {
  const TileImage picture = test::DetailedPicture(64, 48);
  std::vector<std::vector<uint8_t>> tiles;
  for (int piece = 0; piece < 4; ++piece) {
    // Pieces run along the rows: piece 1 is cut at 32, 0, piece 2 at 0, 24 and piece 3 at 32, 24.
    tiles.push_back(EncodeJpeg(test::Cut(picture, piece % 2 * 32, piece / 2 * 24, 32, 24), 95));
  }
  const std::string page = dir / "abxcd.obml";
  test::WriteFile(page, Concat({tiles[0], tiles[1], test::BrokenJpegHeader(), tiles[2], tiles[3]}));
  host.openPath = page;
  view.OnFileOpen();
  // The undecodable picture keeps a slot, so C and D sit in slots 3 and 4, and the placements
  // checked below skip 2.
  ASSERT_EQ(g_tileCount, 5);
  Attach("2");
  view.OnContinueAttaching();
  ASSERT_GE(view.m_placedCount, 4);
  EXPECT_EQ(std::vector<int32_t>(g_placementList.begin(), g_placementList.begin() + 4),
            (std::vector<int32_t>{0, 1, 3, 4}));
  // Places after the fourth may be counted but have to be empty, or the picture would be larger
  // than 64 x 48.
  for (int32_t n = 4; n < view.m_placedCount; ++n) EXPECT_EQ(g_placementList[n], -1);
  EXPECT_EQ(g_assembledImage.Width(), 64);
  EXPECT_EQ(g_assembledImage.Height(), 48);
}

TEST_F(Assembling, AGridExchangeRecomposesThePicture) {
  OpenSixTiles();
  Attach("2");
  view.OnContinueAttaching();
  const int32_t a = g_placementList[0];
  // With two columns, place 5 is the second place of the third row.
  const int32_t b = g_placementList[5];
  const uint32_t topLeftBefore = g_assembledImage.PixelValue(0, 0);
  // Image b lies in the bottom-right place, whose top-left pixel is (20, 20).
  const uint32_t bottomRightBefore = g_assembledImage.PixelValue(20, 20);
  // The rectangles are read at the moment of the click and not assumed, because which image the
  // attaching puts where is its own choice.
  auto centre = [](int32_t i) {
    const Rect& r = g_tileRects[static_cast<size_t>(i)];
    return Point{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  };
  // The first click selects and the second exchanges. On the grid the picture must be composed
  // again at once, without another command.
  view.OnLButtonDown(MK_LBUTTON, centre(a));
  view.OnLButtonDown(MK_LBUTTON, centre(b));
  EXPECT_TRUE(host.messages.size() == 1) << "only the first-row reminder";
  EXPECT_EQ(g_assembledImage.PixelValue(0, 0), bottomRightBefore);
  EXPECT_EQ(g_assembledImage.PixelValue(20, 20), topLeftBefore);
  // Without a difference between the two corners, the checks above would also hold if nothing had
  // moved.
  EXPECT_NE(topLeftBefore, bottomRightBefore);
}

TEST_F(Assembling, ClicksAddTheScrollPosition) {
  OpenSixTiles();
  host.scrollPosition = {40, 0};
  view.OnLButtonDown(MK_LBUTTON, {5, 5});
  // 40 + 5 = 45, and with tiles 20 wide that falls in the third.
  EXPECT_EQ(g_selected, 2);
}

TEST_F(Assembling, PointerTextOverTheGridNamesThePlaceAndFollowsAnExchange) {
  OpenSixTiles();
  Attach("2");
  view.OnContinueAttaching();
  const Point first{1, 1};
  // Rows are 10 high, so y 11 is just inside the second one.
  const Point below{1, 11};
  EXPECT_EQ(view.PointerText(first), "Place row 1, column 1: image 0");
  const std::string before = view.PointerText(below);
  ASSERT_TRUE(before.starts_with("Place row 2, column 1: image ")) << before;
  // Which image landed here is left to the attaching, so its number is taken from the text and
  // looked for again after the exchange.
  const std::string moved = before.substr(before.rfind(' ') + 1);
  view.OnLButtonDown(MK_LBUTTON, first);
  view.OnLButtonDown(MK_LBUTTON, below);
  EXPECT_EQ(view.PointerText(first), "Place row 1, column 1: image " + moved);
  EXPECT_EQ(view.PointerText(below), "Place row 2, column 1: image 0");
  // The grid is 40 wide, so x 41 lies in the margin, where no place is named.
  EXPECT_EQ(view.PointerText({41, 1}), "") << "past the grid";
}

TEST_F(Assembling, FitToWindowFitsEachNewContent) {
  host.viewportSize = {60, 100};
  // Fitting is switched on before anything is open and has to hold for whatever comes. The strip
  // gives 60 / 120 = 0.5; the grid with its margin is 60 x 50, and 60 / 60 = 1.
  view.OnCmdMsg(ID_VIEW_FIT_TO_WINDOW);
  OpenSixTiles();  // a strip of 120 x 10
  EXPECT_DOUBLE_EQ(view.ZoomFactor(), 0.5);
  Attach("2");
  view.OnContinueAttaching();  // a grid of 40 x 30 and a margin of 20
  EXPECT_DOUBLE_EQ(view.ZoomFactor(), 1.0);
}

TEST_F(Assembling, OpeningReportsEachImageAndCancellingKeepsWhatIsLoaded) {
  const std::string page = dir / "tiles.obml";
  // More segments than the decoder ever holds ahead (two per decoding thread, at most four
  // threads), so that a cancelled open stops before the last one on any machine.
  constexpr int kSegments = 12;
  std::vector<uint8_t> bytes;
  for (int i = 0; i < kSegments; ++i) {
    const auto jpeg = EncodeJpeg(20, 10, i * 20);
    bytes.insert(bytes.end(), jpeg.begin(), jpeg.end());
  }
  test::WriteFile(page, bytes);
  // Segments already cut when the open is cancelled (read ahead for another core) are loaded
  // too, though not reported one by one; nothing after them is cut.
  const struct {
    const char* what;
    bool deleteTemp;
    int32_t cancelAt;
  } table[] = {
      {"not cancelled", false, -1},
      {"cancelled", false, 2},
      {"cancelled, deleting the files", true, 2},
  };
  for (const auto& row : table) {
    // Files from the row before would otherwise be counted as this open's own.
    std::filesystem::remove_all(dir / "tiles");
    host.loadedCounts.clear();
    host.statusTexts.clear();
    host.cancelAt = row.cancelAt;
    view.m_deleteTempFiles = row.deleteTemp ? 1 : 0;
    EXPECT_EQ(view.OpenPage(FileChoiceFromPath(page)),
              row.cancelAt < 0 ? ExtractStatus::kCompleted : ExtractStatus::kCancelled);
    const int32_t loaded = g_tileCount;
    if (row.cancelAt < 0) {
      EXPECT_EQ(loaded, kSegments);
    } else {
      EXPECT_GE(loaded, row.cancelAt) << row.what;
      EXPECT_LT(loaded, kSegments) << row.what;
    }
    // A cancelled open reports 1 up to the count at which the host said stop, even if more images
    // were loaded by then.
    std::vector<int32_t> counts(static_cast<size_t>(row.cancelAt < 0 ? kSegments : row.cancelAt));
    std::iota(counts.begin(), counts.end(), 1);
    EXPECT_EQ(host.loadedCounts, counts) << row.what;
    // The text names the number of images loaded, which can be higher than the last count
    // reported. An open that completes sets one blank text instead.
    EXPECT_EQ(host.statusTexts,
              std::vector<std::string>{row.cancelAt < 0 ? "" : CancelledText(loaded)})
        << row.what;
    // What a cancelled open has loaded can be worked on like a whole page: it has a strip, a
    // scroll size and the attach command.
    EXPECT_TRUE(view.m_pageLoaded) << row.what;
    EXPECT_EQ(host.scrollSize, (Size{20 * loaded, 10})) << row.what;
    EXPECT_TRUE(Enabled(ID_START_AUTO_ATTACH)) << row.what;
    for (int k = 0; k < loaded; ++k) EXPECT_TRUE(g_tiles[static_cast<size_t>(k)].IsValid()) << k;
    int files = 0;
    for (int k = 0; k < kSegments; ++k)
      files += std::filesystem::exists(dir / ("tiles/tiles_" + std::to_string(k) + ".jpg"));
    // Without deletion each loaded image leaves one file. With it the files go, and so does their
    // folder.
    const int filesLeft = row.deleteTemp ? 0 : loaded;
    EXPECT_EQ(files, filesLeft) << row.what;
    EXPECT_EQ(std::filesystem::exists(dir / "tiles"), filesLeft > 0) << row.what;
  }
}

// The host learns that an open is over exactly once, after the last image it was told of,
// whichever way the open ends.
TEST_F(View, EveryOpenEndsOnceAfterItsLastImage) {
  const std::string tiles = dir / "tiles.obml";
  test::WriteFile(tiles,
                  Concat({EncodeJpeg(20, 10, 1), EncodeJpeg(20, 10, 2), EncodeJpeg(20, 10, 3)}));
  std::vector<uint8_t> tooMany;
  for (int i = 0; i < 101; ++i) tooMany.insert(tooMany.end(), {0xFF, 0xD8, 0xFF, 0xE0, 0});
  test::WriteFile(dir / "big.obml", tooMany);
  // The segment folder cannot be made where a file of its name stands.
  test::WriteFile(dir / "blocked.obml", EncodeJpeg(20, 10, 1));
  // The segment folder takes the page's name without its extension, so this plain file stands in
  // its way.
  test::WriteFile(dir / "blocked", {});

  // Reports every load and then, at the throwing count, throws.
  struct ThrowingHost : test::FakeHost {
    bool ImagesLoaded(int32_t count) override {
      // The base class records the count before the throw, so the load that throws is among those
      // reported.
      const bool goOn = FakeHost::ImagesLoaded(count);
      if (count == throwAt) throw std::runtime_error("out of room");
      return goOn;
    }
    int32_t throwAt = -1;
  };
  // The status in the last row is not compared, because there OpenPage leaves by exception and
  // returns nothing.
  const struct {
    const char* what;
    std::string page;
    int32_t cancelAt;
    int32_t throwAt;
    ExtractStatus status;
    size_t loadsReported;
  } table[] = {
      {"completed", tiles, -1, -1, ExtractStatus::kCompleted, 3},
      {"cancelled", tiles, 2, -1, ExtractStatus::kCancelled, 2},
      {"unreadable", dir / "missing.obml", -1, -1, ExtractStatus::kPageUnreadable, 0},
      {"refused", dir / "big.obml", -1, -1, ExtractStatus::kRefused, 100},
      {"failed", dir / "blocked.obml", -1, -1, ExtractStatus::kFailed, 0},
      {"thrown out of", tiles, -1, 2, ExtractStatus::kCompleted, 2},
  };
  for (const auto& row : table) {
    ThrowingHost thrower;
    thrower.cancelAt = row.cancelAt;
    thrower.throwAt = row.throwAt;
    CTilvexView opener(thrower);
    try {
      EXPECT_EQ(opener.OpenPage(FileChoiceFromPath(row.page)), row.status) << row.what;
      // Reached only when OpenPage returned, so a row that should throw and does not fails here.
      // The handler below catches the opposite case.
      EXPECT_LT(row.throwAt, 0) << row.what;
    } catch (const std::runtime_error&) {
      EXPECT_GE(row.throwAt, 0) << row.what;
    }
    EXPECT_EQ(thrower.loadedCounts.size(), row.loadsReported) << row.what;
    // Each end of an open adds the number of loads reported so far. A single entry equal to the
    // total shows both that the end came once and that no load followed it.
    EXPECT_EQ(thrower.finishedOpens, std::vector<size_t>{row.loadsReported}) << row.what;
    // TearDown runs once after the whole loop, so the tiles of each row have to be cleared here.
    ResetTileStore();
  }
}

TEST_F(Assembling, DetachAllAsksAndLaysTheStripOutAgain) {
  OpenSixTiles();
  Attach("2");
  view.OnContinueAttaching();
  // Answering no has to leave the picture and the first row as they were; only the question is
  // recorded.
  host.yesNoAnswer = false;
  view.OnCmdMsg(ID_DETACH_ALL);
  EXPECT_EQ(host.questions, std::vector<std::string>{"Warning: Are you sure?"});
  EXPECT_TRUE(g_assembledImage.IsValid());
  EXPECT_TRUE(view.m_firstRowBuilt);

  host.yesNoAnswer = true;
  view.OnCmdMsg(ID_DETACH_ALL);
  EXPECT_FALSE(g_assembledImage.IsValid());
  EXPECT_FALSE(view.m_firstRowBuilt);
  EXPECT_FALSE(Enabled(ID_CONTINUE_ATTACHING));
  EXPECT_EQ(host.scrollSize, (Size{120, 10}));
  // Back in one row, the sixth tile of width 20 starts at 5 * 20 = 100.
  EXPECT_EQ(g_tileRects[5], (Rect{100, 0, 120, 10}));
  EXPECT_FALSE(view.m_stripMode) << "the strip stays bound until New or Open";
}

TEST_F(Assembling, NothingToSaveUntilAPictureIsComposed) {
  // True only if the save gave exactly this message and opened no dialog. Both logs are emptied
  // first so that earlier steps do not count.
  auto saveSays = [&] {
    host.messages.clear();
    host.saveDialogs.clear();
    view.OnCmdMsg(ID_FILE_SAVE);
    return host.messages == std::vector<std::string>{"Nothing to save"} && host.saveDialogs.empty();
  };
  EXPECT_TRUE(saveSays()) << "at start";
  OpenSixTiles();
  EXPECT_TRUE(saveSays()) << "after Open";
  Attach("2");
  EXPECT_TRUE(saveSays()) << "after the first row";
  view.OnContinueAttaching();
  view.OnDetachAll();
  EXPECT_TRUE(saveSays()) << "after Detach All";
  Attach("2");
  view.OnContinueAttaching();
  view.OnFileNew();
  EXPECT_TRUE(saveSays()) << "after New";
}

// The page is often the only copy there is: the save dialog may not replace it through a link
// or another name of the same file.
TEST_F(Assembling, SavingOverThePageItselfIsRefusedAndThePageKept) {
  OpenSixTiles();
  Attach("2");
  view.OnContinueAttaching();
  const std::string page = dir / "tiles.obml";
  // Read before any save, as the reference for what the page must still hold afterwards.
  const std::vector<uint8_t> bytes = test::ReadFile(page);
  // Neither path is spelled like the page's, so comparing names would miss both; the view has to
  // recognise the file behind them.
  std::filesystem::create_symlink(page, dir / "link.jpg");
  std::filesystem::create_hard_link(page, dir / "hard.png");
  for (const std::string& path : {dir / "link.jpg", dir / "hard.png"}) {
    SCOPED_TRACE(path);
    host.messages.clear();
    host.savePath = path;
    view.OnCmdMsg(ID_FILE_SAVE);
    EXPECT_EQ(view.m_lastSave, SaveOutcome::kFailed);
    EXPECT_EQ(host.messages, std::vector<std::string>{"Cannot save " + path +
                                                      ": it is the page the pictures come from"});
    EXPECT_EQ(test::ReadFile(page), bytes);
  }
  host.savePath = dir / "picture.png";
  view.OnCmdMsg(ID_FILE_SAVE);
  EXPECT_EQ(view.m_lastSave, SaveOutcome::kSaved) << "any other file is saved as before";
}

TEST_F(Assembling, StartingAgainLaysTheGridBackIntoAStripAndKeepsTheLastPicture) {
  OpenSixTiles();
  Attach("2");
  view.OnContinueAttaching();
  // A copy, because the composed picture is a global that the last step replaces.
  const TileImage picture = g_assembledImage;
  host.openPath.reset();
  view.OnFileOpen();  // cancelled: the picture stays
  // The strip comes back in one row for choosing the new first row, while the old picture stays
  // until Continue Attaching composes another. Three columns then make two rows, 60 x 20.
  Attach("3");
  EXPECT_EQ(view.m_placedCount, 3);
  EXPECT_TRUE(view.m_canContinue);
  EXPECT_EQ(host.scrollSize, (Size{120, 10}));
  for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(g_tileRects[static_cast<size_t>(i)].top, 0);
  EXPECT_EQ(g_assembledImage.Width(), picture.Width());
  EXPECT_EQ(g_assembledImage.PixelValue(7, 7), picture.PixelValue(7, 7));
  view.OnContinueAttaching();
  EXPECT_EQ(g_assembledImage.Width(), 60);
  EXPECT_EQ(g_assembledImage.Height(), 20);
}

TEST_F(Assembling, SaveOffersThePageTitleAndReportsWhatItCannotDo) {
  OpenSixTiles();
  Attach("3");
  view.OnContinueAttaching();
  host.messages.clear();
  host.savePath.reset();
  view.OnFileSave();
  EXPECT_EQ(host.saveDialogs, std::vector<std::string>{"Jpeg Files (*.jpg)|*.jpg|||tiles.jpg|jpg"});
  EXPECT_TRUE(host.messages.empty()) << "a cancelled dialog says nothing";

  // A cancelled dialog is told apart from a failed save, which the next cases report as kFailed.
  EXPECT_EQ(view.m_lastSave, SaveOutcome::kNotSaved);

  // The extension chooses the format, and one it cannot write is refused with no file left behind.
  host.savePath = dir / "result.txt";
  view.OnFileSave();
  EXPECT_EQ(view.m_lastSave, SaveOutcome::kFailed);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_NE(host.messages[0].find("result.txt"), std::string::npos);
  EXPECT_NE(host.messages[0].find("png"), std::string::npos) << "names the formats it can write";
  EXPECT_FALSE(std::filesystem::exists(dir / "result.txt"));

  host.messages.clear();
  host.savePath = dir / "no-such-folder/result.jpg";
  view.OnFileSave();
  EXPECT_EQ(view.m_lastSave, SaveOutcome::kFailed);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_NE(host.messages[0].find("no-such-folder/result.jpg"), std::string::npos);

  host.messages.clear();
  host.savePath = dir / "result.jpg";
  view.OnFileSave();
  EXPECT_EQ(view.m_lastSave, SaveOutcome::kSaved);
  EXPECT_TRUE(host.messages.empty());
  TileImage saved;
  // Only the size is compared, since JPEG does not keep pixels exactly.
  ASSERT_TRUE(saved.LoadFromFile(dir / "result.jpg"));
  EXPECT_EQ(saved.Width(), g_assembledImage.Width());
  EXPECT_EQ(saved.Height(), g_assembledImage.Height());
}

// Continue Attaching leaves widening the images to whatever comes next: a save does it beside
// the encoding, anything else first. Either way the picture is the one composed in one go and
// every image is at 32 bits when it is next looked at.
TEST_F(Assembling, TheImagesAreAt32BitsWhenNextLookedAtWhetherOrNotASaveCameFirst) {
  struct Case {
    bool save;
    bool widenWhileSaving;
  };
  std::vector<std::vector<uint8_t>> saved;
  // The flag makes no difference without a save, so three cases are enough.
  for (const Case c : {Case{false, true}, Case{true, true}, Case{true, false}}) {
    const std::string what = std::string(c.save ? "saved" : "not saved") +
                             (c.widenWhileSaving ? ", widened beside" : ", widened later");
    OpenSixTiles();
    view.SetImagesReadAfterSave(c.widenWhileSaving);
    Attach("3");
    ASSERT_TRUE(view.OnCmdMsg(ID_CONTINUE_ATTACHING));
    if (c.save) {
      host.savePath = dir / "widened.png";
      view.OnCmdMsg(ID_FILE_SAVE);
      ASSERT_EQ(view.m_lastSave, SaveOutcome::kSaved);
      saved.push_back(test::ReadFile(*host.savePath));
      // Left to the next look, the save alone does not widen them.
      if (!c.widenWhileSaving) {
        // This looks at the table directly, which does not set off the widening; PointerText below
        // does.
        EXPECT_EQ(g_tiles[0].ColorBits(), 24);
      }
    }
    // Copied before the recomposition below overwrites the global picture.
    const TileImage shown = g_assembledImage;
    // This is the look that widens whatever is still at 24 bits, so it has to come before the
    // depths are checked.
    EXPECT_EQ(view.PointerText({1, 1}), "Place row 1, column 1: image 0");
    for (int32_t i = 0; i < g_tileCount; ++i)
      EXPECT_EQ(g_tiles[static_cast<size_t>(i)].ColorBits(), 32) << i << ", " << what;

    // The images are now at 32 bits, while the picture shown was composed from them at 24.
    // Composing again must give the same bytes.
    ComposePicture(PlacedBounds(view.m_placedCount));
    // Equal sizes have to be certain before memcmp reads that many bytes from both.
    ASSERT_EQ(shown.BlockSize(), g_assembledImage.BlockSize());
    EXPECT_EQ(std::memcmp(shown.Bits(), g_assembledImage.Bits(), shown.BlockSize()), 0) << what;

    host.yesNoAnswer = true;
    ASSERT_TRUE(view.OnCmdMsg(ID_DETACH_ALL));
    const std::string text = view.PointerText({1, 1});
    EXPECT_NE(text.find(", 32 bits,"), std::string::npos) << text;
  }
  // Where the widening happens does not touch the picture saved.
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ(saved[0], saved[1]);
}

}  // namespace
}  // namespace tilvex

namespace tilvex {
namespace {

// Assemble Automatically on a page of two tiled photographs and a stray image.
class AutoAssembling : public Assembling {
 protected:
  void OpenTwoPictures() {
    const std::string page = dir / "two.obml";
    test::WriteFile(page, made.bytes);
    host.openPath = page;
    view.OnFileOpen();
    // Strays get a slot too, so the strip holds every image of the page.
    ASSERT_EQ(g_tileCount, static_cast<int32_t>(made.images.size()));
  }

  // The grid the view holds, in page numbers.
  std::vector<int32_t> ShownPlacement() const {
    std::vector<int32_t> placement;
    for (int32_t n = 0; n < view.m_placedCount; ++n) {
      const int32_t slot = g_placementList[static_cast<size_t>(n)];
      // Exchanges move pictures between slots, so slots are turned into page numbers before being
      // compared with the known placement. Empty places stay -1.
      placement.push_back(slot < 0 ? -1 : g_tileSegments[static_cast<size_t>(slot)]);
    }
    return placement;
  }

  // The picture's pixels as the page's images at their true places.
  static bool ShowsTruePicture(const test::TiledPage& page, size_t p) {
    // The expected picture is composed from the fixture's known arrangement, so the finding of the
    // arrangement is under test here and not the composing.
    AutoPicture truth;
    truth.rows = page.pictures[p].rows;
    truth.columns = page.pictures[p].columns;
    truth.placement = page.pictures[p].placement;
    truth.width = page.pictures[p].width;
    truth.height = page.pictures[p].height;
    const TileImage expected = ComposeAutoPicture(page.images, truth);
    // Size and depth come first: with a smaller or shallower picture the row comparison would read
    // past its end.
    if (g_assembledImage.Width() != expected.Width() ||
        g_assembledImage.Height() != expected.Height() || g_assembledImage.ColorBits() != 24)
      return false;
    for (int32_t y = 0; y < expected.Height(); ++y) {
      // Three bytes a pixel for the width only, leaving out any padding at the end of a row.
      if (std::memcmp(g_assembledImage.RowAddress(y), expected.RowAddress(y),
                      static_cast<size_t>(expected.Width()) * 3) != 0)
        return false;
    }
    return true;
  }

  const test::TiledPage made = test::TwoPicturesAndAStray(TILVEX_FIXTURE_DIR);
};

TEST_F(AutoAssembling, ShowsEachPictureInTurnAsContinueAttachingLeavesItsGrid) {
  EXPECT_FALSE(Enabled(ID_ASSEMBLE_AUTOMATICALLY));
  OpenTwoPictures();
  ASSERT_TRUE(Enabled(ID_ASSEMBLE_AUTOMATICALLY));
  const std::vector<std::string> texts = {"Picture 1 of 2: 4 rows x 5 columns, 160 x 120",
                                          "Picture 2 of 2: 3 rows x 4 columns, 150 x 100"};
  // Largest first, then the next one, then round to the first again.
  for (size_t press : {0, 1, 2}) {
    SCOPED_TRACE(press);
    // The page holds two pictures, so the third press comes round to picture 0.
    const size_t p = press % 2;
    ASSERT_TRUE(view.OnCmdMsg(ID_ASSEMBLE_AUTOMATICALLY));
    EXPECT_EQ(view.ShownAutoPicture(), static_cast<int32_t>(p));
    EXPECT_EQ(view.m_columnCount, made.pictures[p].columns);
    EXPECT_EQ(ShownPlacement(), made.pictures[p].placement);
    EXPECT_TRUE(ShowsTruePicture(made, p));
    EXPECT_EQ(host.scrollSize, (Size{made.pictures[p].width + 20, made.pictures[p].height + 20}));
    EXPECT_EQ(host.statusTexts.back(), texts[p]);
    // The state Continue Attaching leaves.
    EXPECT_FALSE(view.m_stripMode);
    EXPECT_TRUE(view.m_firstRowBuilt);
    EXPECT_FALSE(Enabled(ID_CONTINUE_ATTACHING));
    EXPECT_FALSE(Enabled(ID_MAKE_FIRST));
    // The stray and the other picture's tiles are not drawn, and cannot be clicked.
    EXPECT_EQ(view.PointerText({made.pictures[p].width, 0}), "");
    for (int32_t k : made.pictures[1 - p].placement) {
      // A placement can hold empty places, which have no rectangle to look up.
      if (k >= 0) {
        // Images outside the shown picture get empty rectangles, and that is what keeps them from
        // being painted or hit.
        EXPECT_TRUE(IsRectEmpty(g_tileRects[static_cast<size_t>(k)])) << k;
      }
    }
    EXPECT_TRUE(IsRectEmpty(g_tileRects[static_cast<size_t>(made.strays[0])]));
  }
  // The last press showed picture 0 again, so its placement applies.
  EXPECT_EQ(view.PointerText({1, 1}),
            "Place row 1, column 1: image " + std::to_string(made.pictures[0].placement[0]));

  // Detach All: the strip in page order again, the status text gone; the next press starts over.
  view.OnCmdMsg(ID_DETACH_ALL);
  EXPECT_EQ(host.statusTexts.back(), "");
  EXPECT_EQ(view.ShownAutoPicture(), -1);
  for (int32_t i = 0; i < g_tileCount; ++i) EXPECT_EQ(g_tileSegments[static_cast<size_t>(i)], i);
  // The strip's size is worked out from the images themselves: widths added, the tallest height
  // kept.
  Size strip;
  for (const TileImage& image : made.images) {
    strip.cx += image.Width();
    strip.cy = std::max(strip.cy, image.Height());
  }
  EXPECT_EQ(host.scrollSize, strip);
  view.OnCmdMsg(ID_ASSEMBLE_AUTOMATICALLY);
  EXPECT_EQ(host.statusTexts.back(), texts[0]);
}

TEST_F(AutoAssembling, AGridExchangeAfterwardsRecomposesAndStartAutoAttachLeavesTheAutoGrid) {
  OpenTwoPictures();
  view.OnCmdMsg(ID_ASSEMBLE_AUTOMATICALLY);
  // Two places of the first row, tiles of one size: the picture follows the exchange.
  const int32_t a = g_placementList[0], b = g_placementList[1];
  const uint32_t left = g_assembledImage.PixelValue(1, 1);
  // The picture is 160 wide in 5 columns, so a tile is 32 wide and x 33 falls in the second.
  const uint32_t right = g_assembledImage.PixelValue(33, 1);
  view.OnLButtonDown(MK_LBUTTON, {1, 1});
  view.OnLButtonDown(MK_LBUTTON, {33, 1});
  // An exchange swaps the images in their slots and leaves the placement list alone. The places
  // still name the same slots, yet the pixels and the image number have changed over.
  EXPECT_EQ(g_placementList[0], a);
  EXPECT_EQ(g_placementList[1], b);
  EXPECT_EQ(g_assembledImage.PixelValue(1, 1), right);
  EXPECT_EQ(g_assembledImage.PixelValue(33, 1), left);
  EXPECT_EQ(view.PointerText({1, 1}),
            "Place row 1, column 1: image " + std::to_string(made.pictures[0].placement[1]));

  // The manual path takes over from the automatic grid: a press afterwards assembles afresh.
  Attach("3");
  // Choosing columns by hand forgets which automatic picture was shown and clears its text. The
  // next press therefore starts at picture 0 and does not go on to the second.
  EXPECT_EQ(view.ShownAutoPicture(), -1);
  EXPECT_EQ(host.statusTexts.back(), "");
  EXPECT_TRUE(Enabled(ID_CONTINUE_ATTACHING));
  view.OnCmdMsg(ID_ASSEMBLE_AUTOMATICALLY);
  EXPECT_EQ(view.ShownAutoPicture(), 0);
  EXPECT_FALSE(Enabled(ID_CONTINUE_ATTACHING));
}

// Each picture in turn, each saved, as tilvex-cli assemble --auto does. Left for later, the
// widening happens neither beside a save nor before the next picture, which is composed from the
// images at their depth; the files are those saved with the images widened beside each save.
TEST_F(AutoAssembling, EveryPictureSavesAlikeWhetherItsImagesAreWidenedBesideOrLater) {
  auto depths = [] {
    std::vector<int32_t> bits;
    for (int32_t i = 0; i < g_tileCount; ++i)
      bits.push_back(g_tiles[static_cast<size_t>(i)].ColorBits());
    return bits;
  };
  std::vector<std::vector<std::vector<uint8_t>>> saved;
  for (const bool widenWhileSaving : {true, false}) {
    const std::string what = widenWhileSaving ? "widened beside" : "widened later";
    // Opening the page again brings the images back at 24 bits; the second round would otherwise
    // start with those widened in the first.
    OpenTwoPictures();
    view.SetImagesReadAfterSave(widenWhileSaving);
    std::vector<std::vector<uint8_t>> files;
    for (int32_t p = 0; p < static_cast<int32_t>(made.pictures.size()); ++p) {
      ASSERT_TRUE(view.OnCmdMsg(ID_ASSEMBLE_AUTOMATICALLY));
      ASSERT_EQ(view.ShownAutoPicture(), p);
      host.savePath = dir / ("picture-" + std::to_string(p) + ".jpg");
      ASSERT_TRUE(view.OnCmdMsg(ID_FILE_SAVE));
      ASSERT_EQ(view.m_lastSave, SaveOutcome::kSaved);
      // Both rounds write to the same names, so the bytes are taken before the next round replaces
      // them.
      files.push_back(test::ReadFile(*host.savePath));
      if (!widenWhileSaving) {
        // Checked after each save, so the second time it also shows that composing the next
        // picture left the depths alone.
        EXPECT_EQ(depths(), std::vector<int32_t>(made.images.size(), 24)) << "picture " << p;
      }
    }
    saved.push_back(std::move(files));
    // Whatever looks at them next still finds them at 32 bits.
    EXPECT_NE(view.PointerText({1, 1}), "");
    EXPECT_EQ(depths(), std::vector<int32_t>(made.images.size(), 32)) << what;
  }
  ASSERT_EQ(saved.size(), 2u);
  ASSERT_EQ(saved[0].size(), 2u);
  EXPECT_EQ(saved[0], saved[1]);
}

TEST_F(AutoAssembling, NoTwoImagesThatFitSaySoAndChangeNothing) {
  OpenThreePictures();  // 40x30, 50x60, 10x10
  // A copy of the strip's rectangles, to show that the failed attempt did not lay anything out
  // again.
  const auto rects = g_tileRects;
  host.statusTexts.clear();
  ASSERT_TRUE(view.OnCmdMsg(ID_ASSEMBLE_AUTOMATICALLY));
  EXPECT_EQ(host.messages, std::vector<std::string>{std::string(kMsgNoTwoImagesFit)});
  EXPECT_TRUE(view.m_stripMode);
  EXPECT_FALSE(view.m_firstRowBuilt);
  EXPECT_FALSE(g_assembledImage.IsValid());
  EXPECT_EQ(g_tileRects, rects);
  // The failure is told in a message box only, and the status bar is not written to, not even with
  // an empty text.
  EXPECT_TRUE(host.statusTexts.empty());
  EXPECT_EQ(view.ShownAutoPicture(), -1);
}

TEST(StatusText, AutoPictureTextSaysWhichPictureAndWhenItIsDoubtful) {
  AutoPicture picture;
  picture.rows = 4;
  picture.columns = 5;
  picture.width = 1024;
  picture.height = 1280;
  // The text counts pictures from 1, unlike ShownAutoPicture, which starts at 0. The last argument
  // only adds the warning and changes nothing before it.
  EXPECT_EQ(AutoPictureText(2, 3, picture, false),
            "Picture 2 of 3: 4 rows x 5 columns, 1024 x 1280");
  EXPECT_EQ(AutoPictureText(1, 1, picture, true),
            "Picture 1 of 1: 4 rows x 5 columns, 1024 x 1280 - low confidence, check the picture");
}

}  // namespace
}  // namespace tilvex
