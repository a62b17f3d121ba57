// Rectangles and points in the view's logical pixels: x to the right, y downwards, right and
// bottom exclusive.
#pragma once

#include <cstdint>

namespace tilvex {

struct Point {
  int32_t x = 0;
  int32_t y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
  int32_t cx = 0;
  int32_t cy = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;

  int32_t Width() const { return right - left; }
  int32_t Height() const { return bottom - top; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

// True when the point lies inside, counting the left and top edges but not the right and bottom.
bool PtInRect(const Rect& rect, Point point);

// True when the rectangle has no area (its right is not past its left, or its bottom not below
// its top).
bool IsRectEmpty(const Rect& rect);

// Stores the common part of a and b in *out and returns true when it is not empty; otherwise
// *out becomes the empty rectangle (0, 0, 0, 0) and the result is false.
bool IntersectRect(Rect* out, const Rect& a, const Rect& b);

}  // namespace tilvex
