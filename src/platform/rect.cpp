/*
 * Tests on rectangles, where the intersection relies on the emptiness test to tell overlap from
 * none.
 */
#include "platform/rect.h"

#include <algorithm>

namespace tilvex {

bool PtInRect(const Rect& rect, Point point) {
  return point.x >= rect.left && point.x < rect.right && point.y >= rect.top &&
         point.y < rect.bottom;
}

bool IsRectEmpty(const Rect& rect) { return rect.right <= rect.left || rect.bottom <= rect.top; }

bool IntersectRect(Rect* out, const Rect& a, const Rect& b) {
  // Rectangles that merely touch share nothing: spans 0 to 10 and 10 to 20 give left 10, right 10.
  const Rect common{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                    std::min(a.bottom, b.bottom)};
  if (IsRectEmpty(common)) {
    *out = Rect{};
    return false;
  }
  *out = common;
  return true;
}

}  // namespace tilvex
