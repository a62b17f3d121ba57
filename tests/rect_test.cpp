/*
 * Checks the point, emptiness and intersection functions of Rect with tables of cases. They share
 * one rule: left and top belong to the rectangle, right and bottom do not, so a rectangle whose
 * right is not past its left, or bottom not past its top, holds no points.
 */
#include "platform/rect.h"

#include <gtest/gtest.h>

namespace tilvex {
namespace {

TEST(RectPtInRect, LeftTopInsideRightBottomOutside) {
  const Rect rect{10, 20, 30, 40};
  struct Row {
    Point point;
    bool inside;
  };
  const Row rows[] = {{{10, 20}, true},  {{29, 39}, true},  {{15, 25}, true},
                      {{30, 20}, false}, {{10, 40}, false}, {{30, 40}, false},
                      {{9, 20}, false},  {{10, 19}, false}, {{-15, -25}, false}};
  for (const Row& row : rows) {
    EXPECT_EQ(PtInRect(rect, row.point), row.inside) << row.point.x << ", " << row.point.y;
  }
  // With both edges at 5 the point would have to be at least 5 and below 5, so even the corner is
  // outside.
  EXPECT_FALSE(PtInRect(Rect{5, 5, 5, 5}, Point{5, 5}));
}

TEST(RectIsRectEmpty, NoAreaMeansEmpty) {
  struct Row {
    const char* name;
    Rect rect;
    bool empty;
  };
  const Row rows[] = {{"AllZero", {0, 0, 0, 0}, true},
                      {"ZeroWidth", {5, 5, 5, 10}, true},
                      {"ZeroHeight", {5, 5, 10, 5}, true},
                      {"NegativeWidth", {10, 0, 5, 5}, true},
                      {"NegativeHeight", {0, 10, 5, 5}, true},
                      {"OnePixel", {0, 0, 1, 1}, false},
                      {"NegativeCoordinates", {-8, -6, -2, -1}, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(IsRectEmpty(row.rect), row.empty);
  }
}

TEST(RectIntersectRect, CommonPartOrEmpty) {
  struct Row {
    const char* name;
    Rect a;
    Rect b;
    Rect want;  // {} when they have nothing in common
  };
  // The result takes the larger left and top and the smaller right and bottom: the negative case
  // gives -5, -10, 0, -2. Touching edges would leave a strip of no width or height, and
  // EmptyInside would leave {4, 4, 4, 8}; such results must come out as all zeros.
  const Row rows[] = {
      {"Overlap", {0, 0, 10, 10}, {5, 3, 15, 20}, {5, 3, 10, 10}},
      {"Containment", {0, 0, 100, 100}, {10, 20, 30, 40}, {10, 20, 30, 40}},
      {"Same", {1, 2, 3, 4}, {1, 2, 3, 4}, {1, 2, 3, 4}},
      {"NegativeCoordinates", {-10, -10, 0, 0}, {-5, -20, 5, -2}, {-5, -10, 0, -2}},
      {"TouchingLeftRight", {0, 0, 10, 10}, {10, 0, 20, 10}, {}},
      {"TouchingTopBottom", {0, 0, 10, 10}, {0, 10, 10, 20}, {}},
      {"TouchingCorner", {0, 0, 10, 10}, {10, 10, 20, 20}, {}},
      {"Apart", {0, 0, 5, 5}, {50, 50, 60, 60}, {}},
      {"EmptyInside", {0, 0, 10, 10}, {4, 4, 4, 8}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const bool overlap = row.want != Rect{};
    for (bool swapped : {false, true}) {
      SCOPED_TRACE(swapped ? "b, a" : "a, b");
      // Start from something else so that a zeroed result is written, not left over.
      Rect out{7, 7, 9, 9};
      // Swapping the arguments must change neither the return value nor the rectangle.
      EXPECT_EQ(IntersectRect(&out, swapped ? row.b : row.a, swapped ? row.a : row.b), overlap);
      EXPECT_EQ(out, row.want);
    }
  }
}

}  // namespace
}  // namespace tilvex
