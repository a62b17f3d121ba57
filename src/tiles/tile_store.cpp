/*
 * Keeps the strip's images, page numbers and rectangles in parallel arrays and edits them in
 * place. An edit moves a picture and its page number together, by rotation or swap, but leaves the
 * rectangles as they were. The caller therefore has to run Relayout before anything reads
 * g_tileRects again. Both deletions check their index and the count first and then share
 * RemoveSlot.
 */
#include "tiles/tile_store.h"

#include <algorithm>
#include <numeric>
#include <utility>

namespace tilvex {

std::array<TileImage, kTileCapacity> g_tiles;
int32_t g_tileCount = 0;
int32_t g_selected = -1;
std::array<int32_t, kTileCapacity> g_tileSegments{};
std::array<Rect, kTileCapacity> g_tileRects{};
TileImage g_scratchImage;
TileImage g_assembledImage;
std::string g_settingsPath;
std::array<int32_t, kPlacementCapacity> g_placementList{};

namespace {

// Removes slot index by rotating it to the end of the strip, so no picture is lost or doubled on
// the way; the removed one waits past the count until a scan overwrites it.
void RemoveSlot(int32_t index) {
  // An index past the end means the last image: with 5 images, 9 becomes 4. The callers have
  // already turned away an empty strip, where this would give -1.
  index = std::min(index, g_tileCount - 1);
  std::rotate(g_tiles.begin() + index, g_tiles.begin() + index + 1, g_tiles.begin() + g_tileCount);
  std::rotate(g_tileSegments.begin() + index, g_tileSegments.begin() + index + 1,
              g_tileSegments.begin() + g_tileCount);
  --g_tileCount;
}

}  // namespace

void ResetTileStore() {
  for (auto& tile : g_tiles) tile.Destroy();
  g_tileCount = 0;
  g_selected = -1;
  g_tileRects.fill(Rect{});
  g_scratchImage.Destroy();
  g_assembledImage.Destroy();
  g_settingsPath.clear();
  g_placementList.fill(0);
  NumberSegmentsInSlotOrder();
}

void NumberSegmentsInSlotOrder() { std::iota(g_tileSegments.begin(), g_tileSegments.end(), 0); }

void PlaceAtStripEnd(int32_t i, Size& strip) {
  const TileImage& tile = g_tiles[static_cast<size_t>(i)];
  strip.cy = std::max(strip.cy, tile.Height());
  // Images 256 and 100 wide get the x ranges 0 to 256 and 256 to 356, so one's right edge is the
  // next one's left.
  g_tileRects[static_cast<size_t>(i)] = Rect{strip.cx, 0, strip.cx + tile.Width(), tile.Height()};
  strip.cx += tile.Width();
}

Size Relayout() {
  Size strip;
  for (int32_t i = 0; i < g_tileCount; ++i) PlaceAtStripEnd(i, strip);
  return strip;
}

bool DeleteImage(int32_t index) {
  if (index < 0 || g_tileCount == 0) return false;
  RemoveSlot(index);
  return true;
}

bool DeleteImageBefore(int32_t index) {
  if (index < 1 || g_tileCount == 0) return false;
  RemoveSlot(index - 1);
  // The removed image lay before the selected one, whose slot is now one lower.
  if (g_selected > 0) --g_selected;
  return true;
}

bool MakeSelectedFirst() {
  if (g_selected <= 0 || g_selected >= g_tileCount) return false;
  ExchangeTiles(g_selected, 0);
  g_selected = -1;
  return true;
}

void ExchangeTiles(int32_t a, int32_t b) {
  using std::swap;
  swap(g_tiles[static_cast<size_t>(a)], g_tiles[static_cast<size_t>(b)]);
  swap(g_tileSegments[static_cast<size_t>(a)], g_tileSegments[static_cast<size_t>(b)]);
}

bool CanDeleteSelected(bool stripMode) { return g_selected >= 0 && stripMode; }

bool CanDeleteBack(bool stripMode) { return g_selected > 0 && stripMode; }

bool CanMakeFirst(bool firstRowBuilt) { return g_selected > 0 && !firstRowBuilt; }

}  // namespace tilvex
