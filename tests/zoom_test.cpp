// The zoom's steps, fitting, and the mapping between window and picture pixels.
#include "view/zoom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace tilvex {
namespace {

// At either end the step returns the factor it was given, so zooming in at kMaxZoom or out at
// kMinZoom changes nothing.
TEST(Zoom, StepsGoToTheNextStepAndStopAtTheEnds) {
  const struct {
    double from;
    double in;
    double out;
  } table[] = {
      {1.0, 1.5, 2.0 / 3},             // the default
      {0.01875, 0.02, 0.01},           // a fitted factor between steps
      {0.5 - 1e-9, 2.0 / 3, 1.0 / 3},  // a hair below a step counts as the step
      {kMaxZoom, kMaxZoom, 12.0},
      {kMinZoom, 0.02, kMinZoom},
  };
  for (const auto& row : table) {
    EXPECT_DOUBLE_EQ(ZoomInStep(row.from), row.in) << row.from;
    EXPECT_DOUBLE_EQ(ZoomOutStep(row.from), row.out) << row.from;
  }
}

// The tighter axis decides: 2048x4096 in 1920x1080 gives 0.9375 across and about 0.264 down, so
// 0.264 wins. An empty content or viewport gives 1.0, and a ratio under kMinZoom is raised to it
// even though the content then overflows the window.
TEST(Zoom, FitNeverEnlargesAndNeverGoesBelowTheLeast) {
  const struct {
    const char* what;
    Size content;
    Size viewport;
    double fit;
  } table[] = {
      {"a hundred 1024-pixel tiles in a row", {102400, 1024}, {1920, 1080}, 1920.0 / 102400},
      {"a tall grid", {2048, 4096}, {1920, 1080}, 1080.0 / 4096},
      {"smaller than the window", {300, 200}, {1920, 1080}, 1.0},
      {"nothing to show", {0, 0}, {1920, 1080}, 1.0},
      {"no window yet", {300, 200}, {0, 0}, 1.0},
      {"longer than the least zoom shows", {1000000, 10}, {1000, 1000}, kMinZoom},
  };
  for (const auto& row : table) {
    EXPECT_DOUBLE_EQ(FitZoom(row.content, row.viewport), row.fit) << row.what;
  }
  // The width lands exactly on the limit, 102400 * 0.01875 = 1920, so rounding up by one pixel
  // would fail here.
  const Size fitted = ScaleSize({102400, 1024}, FitZoom({102400, 1024}, {1920, 1080}));
  EXPECT_LE(fitted.cx, 1920);
  EXPECT_LE(fitted.cy, 1080);
}

// Every screen pixel between a tile's mapped edges shows that tile, and no other does: a click
// hits what is drawn under it.
TEST(Zoom, AClickHitsTheTileDrawnUnderIt) {
  const int32_t edges[] = {0, 17, 160, 333, 1024, 2048, 3001};
  // Thirds have no exact binary form, so an edge due on a whole pixel, such as 333 at 1/3 on 111,
  // may come out a hair off. Both mappings must still agree.
  for (double factor : {1.0, 0.5, 2.0, 3.0, 1.0 / 3, 2.0 / 3, 0.01875, 0.15, 7.3}) {
    for (size_t t = 0; t + 1 < std::size(edges); ++t) {
      const Rect tile{edges[t], 0, edges[t + 1], 10};
      // At 0.5 the edge 17 falls on 8.5. Client x 8 maps to 16 and 9 maps to 18, so the drawn edge
      // has to be 9.
      const Rect drawn = ScaleRect(tile, factor);
      // Starting two pixels early gives negative x for the first tile; truncating -0.5 to 0 would
      // wrongly put that point inside it.
      for (int32_t x = drawn.left - 2; x < drawn.right + 2; ++x) {
        const Point at = ClientToPicture({x, 0}, {0, 0}, factor);
        const bool inDrawn = x >= drawn.left && x < drawn.right;
        const bool inTile = at.x >= tile.left && at.x < tile.right;
        ASSERT_EQ(inDrawn, inTile) << "factor " << factor << ", tile " << t << ", x " << x;
      }
    }
  }
}

TEST(Zoom, ClientPointsCountTheScrollInScreenPixels) {
  EXPECT_EQ(ClientToPicture({5, 5}, {40, 0}, 1.0), (Point{45, 5}));
  // Scroll is added before dividing: (10 + 100) / 0.5 = 220.
  EXPECT_EQ(ClientToPicture({10, 10}, {100, 0}, 0.5), (Point{220, 20}));
  EXPECT_EQ(ClientToPicture({10, 10}, {100, 0}, 2.0), (Point{55, 5}));
  EXPECT_EQ(VisiblePictureRect({100, 0}, {200, 100}, 0.5), (Rect{200, 0, 600, 200}));
  EXPECT_EQ(VisiblePictureRect({100, 0}, {200, 100}, 2.0), (Rect{50, 0, 150, 50}));
  // The rectangle rounds outward: 1.5 goes down to 1 and 3.5 up to 4.
  EXPECT_EQ(VisiblePictureRect({3, 0}, {4, 4}, 2.0), (Rect{1, 0, 4, 2})) << "partly shown pixels";
}

TEST(Zoom, ZoomingAroundAPointKeepsWhatIsUnderIt) {
  const struct {
    Point client;
    Point scroll;
    double from;
    double to;
  } table[] = {
      {{300, 200}, {0, 0}, 1.0, 2.0},
      {{300, 200}, {1000, 40}, 2.0, 1.0},
      {{17, 3}, {5000, 0}, 0.5, 0.01875},
      {{640, 360}, {123, 77}, 1.5, 16.0},
  };
  for (const auto& row : table) {
    const Point picture = ClientToPicture(row.client, row.scroll, row.from);
    // The result may be negative: in the second row y is 120 * 1.0 - 200 = -80, and clamping it to
    // 0 would break the check below.
    const Point scroll = ScrollKeeping(row.client, row.scroll, row.from, row.to);
    const Point after = ClientToPicture(row.client, scroll, row.to);
    // Within the one screen pixel that rounding the scroll position may move.
    const double slack = std::max(1.0, 1 / row.to);
    EXPECT_LE(std::abs(after.x - picture.x), slack) << row.from << " to " << row.to;
    EXPECT_LE(std::abs(after.y - picture.y), slack) << row.from << " to " << row.to;
  }
  EXPECT_EQ(ScrollKeeping({300, 200}, {0, 0}, 1.0, 2.0), (Point{300, 200}));
}

// Small factors keep one decimal, so 1.875 shows as 1.9%, while 10% and up are whole numbers.
TEST(Zoom, TextIsAPercentage) {
  const struct {
    double factor;
    const char* text;
  } table[] = {{1.0, "100%"}, {1.5, "150%"},     {16.0, "1600%"}, {1.0 / 3, "33%"},
               {0.1, "10%"},  {0.01875, "1.9%"}, {0.01, "1.0%"}};
  for (const auto& row : table) EXPECT_EQ(ZoomText(row.factor), row.text) << row.factor;
}

}  // namespace
}  // namespace tilvex
