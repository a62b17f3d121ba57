// The search for the best arrangement of one group of tiles: greedy growth from many starts on
// every grid the sizes allow, then refinement of the best.
#pragma once

#include <optional>

#include "assembly/automatic/tile_set.h"

namespace tilvex {

// The best arrangement of the whole group within the deadline; nothing when the sizes fit no
// grid.
std::optional<Arrangement> SolveTileSet(const TileSet& set,
                                        std::chrono::steady_clock::time_point deadline);

}  // namespace tilvex
