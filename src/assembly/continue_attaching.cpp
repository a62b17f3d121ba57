/*
 * Extends a placed first row downwards, one whole row at a time. PlaceRemainingRows reads the
 * edges of the images once, then asks BestBelow for each place and records the answer in
 * g_placementList and g_tileRects. PlacedBounds afterwards reads both to find the area covered.
 */
#include "assembly/continue_attaching.h"

#include <algorithm>
#include <vector>

#include "assembly/edges.h"
#include "tiles/tile_store.h"

namespace tilvex {

namespace {

// The unplaced image that best continues the anchor above (and the neighbour to the left, when
// there is one); -1 when none has the right size.
int32_t BestBelow(int32_t anchor, int32_t leftNeighbour, const std::vector<bool>& placed,
                  const std::vector<TileEdges>& edges) {
  const TileImage& above = g_tiles[static_cast<size_t>(anchor)];
  const TileImage* left =
      leftNeighbour >= 0 ? &g_tiles[static_cast<size_t>(leftNeighbour)] : nullptr;
  std::vector<CandidateEdges> candidates;
  for (int32_t c = 0; c < g_tileCount; ++c) {
    const TileImage& candidate = g_tiles[static_cast<size_t>(c)];
    if (placed[static_cast<size_t>(c)] || !candidate.IsValid()) continue;
    if (candidate.Width() != above.Width()) continue;
    if (left && candidate.Height() != left->Height()) continue;
    const TileEdges& mine = edges[static_cast<size_t>(c)];
    candidates.push_back(
        {c, mine.top, left ? std::span<const uint32_t>(mine.left) : std::span<const uint32_t>()});
  }
  if (candidates.empty()) return -1;
  const std::vector<uint32_t>& bottom = edges[static_cast<size_t>(anchor)].bottom;
  // The last argument is the number of pixel pairs compared, so a score is a mean distance: 800
  // wide alone gives 800, with a left neighbour 600 high it gives 1400.
  if (!left) return BestCandidate(bottom, {}, candidates, static_cast<float>(above.Width()));
  // Ties go to the lower index, as the candidates are in index order.
  return BestCandidate(bottom, edges[static_cast<size_t>(leftNeighbour)].right, candidates,
                       static_cast<float>(above.Width() + left->Height()));
}

}  // namespace

int32_t PlaceRemainingRows(int32_t columns, int32_t placedCount) {
  // Edges are looked up by image index, which stays valid because no image changes its index here.
  const std::vector<TileEdges> edges = EdgesOfStrip();
  std::vector<bool> placed(static_cast<size_t>(g_tileCount), false);
  int32_t placedImages = 0;
  for (int32_t n = 0; n < placedCount; ++n) {
    const int32_t index = g_placementList[static_cast<size_t>(n)];
    // Holes and repeated entries are not counted, so placedImages is the number of distinct images
    // in use.
    if (index >= 0 && index < g_tileCount && !placed[static_cast<size_t>(index)]) {
      placed[static_cast<size_t>(index)] = true;
      ++placedImages;
    }
  }

  // A row starts only if all its places fit in the list, so the writes below need no check of
  // their own.
  for (int32_t row = 0; placedImages < g_tileCount && placedCount + columns <= kPlacementCapacity;
       ++row) {
    bool progress = false;
    int32_t leftNeighbour = -1;
    for (int32_t k = 0; k < columns; ++k) {
      // The list is a grid of `columns` entries per row, which lines up when placedCount equals
      // columns on entry. With 4 columns, row 1 and k = 2 read entry 6 and fill entry 10.
      const int32_t anchor = g_placementList[static_cast<size_t>(columns * row + k)];
      int32_t best = -1;
      if (anchor >= 0 && anchor < g_tileCount && g_tiles[static_cast<size_t>(anchor)].IsValid()) {
        best = BestBelow(anchor, k > 0 ? leftNeighbour : -1, placed, edges);
      }
      // A hole is stored as -1 too, or the later anchors would shift by one column.
      g_placementList[static_cast<size_t>(placedCount++)] = best;
      // After a hole the next place is matched against its anchor alone.
      leftNeighbour = best;
      if (best < 0) continue;
      placed[static_cast<size_t>(best)] = true;
      ++placedImages;
      progress = true;
      const Rect& above = g_tileRects[static_cast<size_t>(anchor)];
      const TileImage& image = g_tiles[static_cast<size_t>(best)];
      g_tileRects[static_cast<size_t>(best)] =
          Rect{above.left, above.bottom, above.left + image.Width(), above.bottom + image.Height()};
    }
    // Images that fit nowhere keep placedImages below g_tileCount, so this ends the walk; a row of
    // holes offers no anchors to the next one. That row still counts in the result.
    if (!progress) break;
  }
  return placedCount;
}

Rect PlacedBounds(int32_t placedCount) {
  Rect bounds;
  bool any = false;
  for (int32_t n = 0; n < placedCount; ++n) {
    const int32_t index = g_placementList[static_cast<size_t>(n)];
    if (index < 0 || index >= g_tileCount) continue;
    const Rect& r = g_tileRects[static_cast<size_t>(index)];
    if (IsRectEmpty(r)) continue;
    // The first rectangle is taken whole, so the initial value of bounds cannot stretch the union.
    bounds = any ? Rect{std::min(bounds.left, r.left), std::min(bounds.top, r.top),
                        std::max(bounds.right, r.right), std::max(bounds.bottom, r.bottom)}
                 : r;
    any = true;
  }
  return bounds;
}

}  // namespace tilvex
