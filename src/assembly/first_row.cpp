/*
 * Builds the first row in place, by exchanging images until indices 0 to columns - 1 hold it from
 * left to right. Each choice is greedy: once a place is filled, later steps leave it alone.
 */
#include "assembly/first_row.h"

#include <utility>

#include "assembly/edges.h"
#include "tiles/tile_store.h"

namespace tilvex {

void BuildFirstRow(int32_t columns) {
  // Done before the edges are read, so that edges[i] belongs to image i.
  if (g_selected > 0 && g_selected < g_tileCount) ExchangeTiles(0, g_selected);
  std::vector<TileEdges> edges = EdgesOfStrip();

  for (int32_t p = 0; p + 1 < columns; ++p) {
    const TileImage& left = g_tiles[static_cast<size_t>(p)];
    g_placementList[static_cast<size_t>(p)] = p;
    if (!left.IsValid()) continue;
    const std::vector<uint32_t>& rightEdge = edges[static_cast<size_t>(p)].right;

    std::vector<CandidateEdges> candidates;
    for (int32_t c = p + 1; c < g_tileCount; ++c) {
      const TileImage& candidate = g_tiles[static_cast<size_t>(c)];
      if (!candidate.IsValid() || candidate.Height() != left.Height()) continue;
      candidates.push_back({c, edges[static_cast<size_t>(c)].left, {}});
    }
    // The lowest score, ties to the lower index.
    const int32_t best =
        BestCandidate(rightEdge, {}, candidates, static_cast<float>(left.Height()));
    if (best > p + 1) {
      ExchangeTiles(p + 1, best);
      // The edges follow their images, since the next step looks them up by the new indices.
      std::swap(edges[static_cast<size_t>(p + 1)], edges[static_cast<size_t>(best)]);
    }
  }
  // The loop stops one place early, having no right neighbour to seek; with 1 column this is the
  // sole entry written.
  g_placementList[static_cast<size_t>(columns - 1)] = columns - 1;
  g_selected = -1;
}

}  // namespace tilvex
