// Local improvement of an arrangement once growth has made it.
#pragma once

#include "assembly/automatic/growth.h"
#include "assembly/automatic/tile_set.h"

namespace tilvex {

// Improves an arrangement in place (exchanges of equal tiles, cyclic shifts of rows and columns,
// the largest group of tiles joined by best buddies moved to every offset with the rest grown
// again, and when none of those helps each such group moved one place with only the places it
// touches grown again) until nothing improves or the deadline passes.
void Refine(FrameGrowth& frames, Arrangement& arrangement,
            std::chrono::steady_clock::time_point deadline);

}  // namespace tilvex
