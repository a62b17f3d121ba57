/*
 * Turns pairs of left clicks into changes of the image order. ClickTile keeps the first image hit
 * in g_selected; the second hit moves or exchanges the two, and the outcome tells the caller what
 * changed.
 */
#include "assembly/manual_joining.h"

#include <algorithm>
#include <utility>

#include "tiles/tile_store.h"

namespace tilvex {

int32_t TileAt(Point point) {
  for (int32_t i = 0; i < g_tileCount; ++i) {
    if (PtInRect(g_tileRects[static_cast<size_t>(i)], point)) return i;
  }
  return -1;
}

void MoveTile(int32_t from, int32_t to) {
  auto move = [from, to](auto& slots) {
    auto at = [&slots](int32_t i) { return slots.begin() + i; };
    if (from < to) {
      // Moving 1 to 3 turns A B C D into A C D B; the other branch, 3 to 1, gives A D B C.
      std::rotate(at(from), at(from + 1), at(to + 1));
    } else if (from > to) {
      std::rotate(at(to), at(from), at(from + 1));
    }
  };
  move(g_tiles);
  move(g_tileSegments);
}

ClickOutcome ClickTile(Point point, uint32_t flags, bool firstRowBuilt, bool stripMode) {
  const int32_t clicked = TileAt(point);
  if (clicked < 0) {
    g_selected = -1;
    return ClickOutcome::kMissed;
  }
  if (g_selected < 0 || g_selected >= g_tileCount) {
    g_selected = clicked;
    return ClickOutcome::kSelected;
  }
  // Cleared before the outcome is known, so a refused exchange ends the pair as well.
  const int32_t selected = std::exchange(g_selected, -1);
  // The flags must match exactly: with a further key or button held, the click counts as an
  // exchange.
  if (flags == (MK_LBUTTON | MK_CONTROL) && !firstRowBuilt) {
    MoveTile(selected, clicked);
    return ClickOutcome::kMoved;
  }
  if (stripMode) {
    ExchangeTiles(clicked, selected);
    return ClickOutcome::kExchangedInStrip;
  }
  const TileImage& a = g_tiles[static_cast<size_t>(clicked)];
  const TileImage& b = g_tiles[static_cast<size_t>(selected)];
  if (a.Width() != b.Width() || a.Height() != b.Height()) return ClickOutcome::kNotSameSize;
  ExchangeTiles(clicked, selected);
  return ClickOutcome::kExchangedInGrid;
}

}  // namespace tilvex
