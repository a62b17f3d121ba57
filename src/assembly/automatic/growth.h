// Greedy growth of a group of tiles into an arrangement, one placement at a time, under the
// rules of cut pictures (a narrower tile only in the last column, a shorter one only in the last
// row).
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <span>
#include <vector>

#include "assembly/automatic/tile_set.h"

namespace tilvex {

// How growth picks the next placement: the (free place, tile) pair of highest two-sided
// confidence, or of the lowest seams.
enum class Growth { kConfident, kCheapest };

// Grows an arrangement of `shape` (one of GridShapesFor(set)) from `start`, one placement at a
// time, until every tile has its place.
Arrangement GrowFrom(const TileSet& set, const GridShape& shape, int32_t start,
                     Growth growth = Growth::kConfident);

// A tile and its place in a frame.
struct Placement {
  int32_t tile, row, column;
};

// Grows `shape` in a frame of exactly its size around the tiles `placed`, taking the tiles that
// fit best until every place is filled; the group may hold more tiles than places, and those left
// over stay out.
Arrangement GrowInFrame(const TileSet& set, const GridShape& shape,
                        std::span<const Placement> placed, Growth growth = Growth::kConfident);

// Growth in a frame with each result kept: a search grows the same tiles around the same placed
// ones many times over (a block at the same offset in one round of refinement and the next, or
// merged again as it stood), and growth is most of its work. The same placed tiles in the same
// order give the same arrangement as GrowInFrame. Two threads may grow through one.
class FrameGrowth {
 public:
  explicit FrameGrowth(const TileSet& set) : m_set(set) {}
  FrameGrowth(const FrameGrowth&) = delete;
  FrameGrowth& operator=(const FrameGrowth&) = delete;

  const TileSet& Set() const { return m_set; }
  Arrangement Grow(const GridShape& shape, std::span<const Placement> placed,
                   Growth growth = Growth::kConfident);

 private:
  const TileSet& m_set;
  std::mutex m_lock;  // for the two below; growth itself runs outside it
  std::map<std::vector<int32_t>, Arrangement> m_grown;
  size_t m_kept = 0;  // numbers held by m_grown's keys and arrangements
};

// The tiles that grow together from `start` on an unbounded board while the placements stay
// plausible: one picture's worth of a page that may hold several. A strictness above 1 stops the
// growth at seams proportionally less bad.
std::vector<int32_t> GrowGroup(const TileSet& set, int32_t start, float strictness = 1);

}  // namespace tilvex
