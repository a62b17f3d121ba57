// A last, wider search for arrangements that growth and refinement leave doubtful.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

#include "assembly/automatic/growth.h"
#include "assembly/automatic/tile_set.h"

namespace tilvex {

// When too few of the arrangement's seams join best buddies, anneals it: exchanges of two full
// tiles anywhere in the grid, taken at random, the costlier ones too while the temperature is
// high, from copies of the arrangement (on two cores when there are enough tiles), each result
// refined. Keeps whichever arrangement costs least. Refinement's moves are local; on a low-contrast
// sky cut into many small tiles the way out of its optimum leads through costlier arrangements
// first. Deterministic, and stops at the deadline.
void AnnealIfDoubtful(FrameGrowth& frames, Arrangement& best,
                      std::chrono::steady_clock::time_point deadline);

// What exchanging two tiles changes in an arrangement's cost, cheap enough to be asked millions of
// times: every seam's cost in a dense table, each place's neighbours at hand. The table is a copy
// of the tile set's with mismatched seams already costed: reading the set's own, the annealing of
// 100 tiles of 64 px took 116 to 119 ms on one core against 95 to 98.
class ExchangeCosts {
 public:
  ExchangeCosts(const TileSet& set, const GridShape& shape);

  // The change in the cost of `cells` (a grid of the shape) if the tiles at places p and q, both
  // holding one, were exchanged.
  double Delta(std::span<const int32_t> cells, int32_t p, int32_t q) const;

 private:
  float Right(int32_t t, int32_t u) const { return m_right[Index(t, u)]; }
  float Below(int32_t t, int32_t u) const { return m_below[Index(t, u)]; }
  size_t Index(int32_t t, int32_t u) const {
    return static_cast<size_t>(t) * m_count + static_cast<size_t>(u);
  }
  float SeamsAt(std::span<const int32_t> cells, int32_t p, int32_t t, int32_t skip) const;

  size_t m_count;
  std::vector<float> m_right, m_below;
  std::vector<std::array<int32_t, 4>> m_around;  // left, right, above, below; -1 off the grid
};

}  // namespace tilvex
