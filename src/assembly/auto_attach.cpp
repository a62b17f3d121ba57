/*
 * Runs the solver on the global tile store and writes a chosen picture back into it. The solver
 * names images by slot, which is only their present place in the strip, so FindPicturesOfPage
 * translates its answer to page numbers and LayOutAutoPicture looks up the slot that holds each
 * number at the time of the call.
 */
#include "assembly/auto_attach.h"

#include <algorithm>
#include <numeric>
#include <span>
#include <vector>

#include "tiles/tile_store.h"

namespace tilvex {

namespace {

// The slot holding the image of that page number; -1 when no slot does.
int32_t SlotOfSegment(int32_t segment) {
  for (int32_t i = 0; i < g_tileCount; ++i) {
    if (g_tileSegments[static_cast<size_t>(i)] == segment) return i;
  }
  return -1;
}

int32_t SegmentOfSlot(int32_t slot) {
  // Passes -1 through, so empty places survive the translation.
  return slot < 0 ? -1 : g_tileSegments[static_cast<size_t>(slot)];
}

}  // namespace

AutoResult FindPicturesOfPage(std::chrono::milliseconds budget) {
  AutoResult result = AssembleAutomatically(
      std::span<const TileImage>(g_tiles.data(), static_cast<size_t>(g_tileCount)), budget);
  for (AutoPicture& picture : result.pictures) {
    std::transform(picture.placement.begin(), picture.placement.end(), picture.placement.begin(),
                   SegmentOfSlot);
  }
  std::transform(result.unplaced.begin(), result.unplaced.end(), result.unplaced.begin(),
                 SegmentOfSlot);
  // Ascending slots need not give ascending page numbers: slots 0, 1, 2 may hold 2, 0, 1 once the
  // strip is reordered.
  std::sort(result.unplaced.begin(), result.unplaced.end());
  return result;
}

int32_t LayOutAutoPicture(const AutoPicture& picture) {
  const int32_t places = picture.rows * picture.columns;
  // Refused before any global is written, so the store keeps its former layout.
  if (picture.rows <= 0 || picture.columns <= 0 || places > kPlacementCapacity) return 0;
  for (int32_t i = 0; i < g_tileCount; ++i) g_tileRects[static_cast<size_t>(i)] = Rect{};
  for (int32_t n = 0; n < places; ++n)
    g_placementList[static_cast<size_t>(n)] =
        SlotOfSegment(picture.placement[static_cast<size_t>(n)]);

  // A column is as wide as its images, a row as tall; an empty place takes the others' measure.
  std::vector<int32_t> left(static_cast<size_t>(picture.columns) + 1, 0);
  std::vector<int32_t> top(static_cast<size_t>(picture.rows) + 1, 0);
  for (int32_t n = 0; n < places; ++n) {
    const int32_t slot = g_placementList[static_cast<size_t>(n)];
    if (slot < 0) continue;
    const TileImage& image = g_tiles[static_cast<size_t>(slot)];
    const auto c = static_cast<size_t>(n % picture.columns);
    const auto r = static_cast<size_t>(n / picture.columns);
    left[c + 1] = std::max(left[c + 1], image.Width());
    top[r + 1] = std::max(top[r + 1], image.Height());
  }
  // Sizes were stored one entry late, so the running sum turns them into starts: 0, 100, 100, 40
  // becomes 0, 100, 200, 240.
  std::partial_sum(left.begin(), left.end(), left.begin());
  std::partial_sum(top.begin(), top.end(), top.begin());
  for (int32_t n = 0; n < places; ++n) {
    const int32_t slot = g_placementList[static_cast<size_t>(n)];
    if (slot < 0) continue;
    const TileImage& image = g_tiles[static_cast<size_t>(slot)];
    const int32_t x = left[static_cast<size_t>(n % picture.columns)];
    const int32_t y = top[static_cast<size_t>(n / picture.columns)];
    // Uses the image's own size, so one smaller than its place sits at the top left.
    g_tileRects[static_cast<size_t>(slot)] = Rect{x, y, x + image.Width(), y + image.Height()};
  }
  return places;
}

}  // namespace tilvex
