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

// A strip (one row or one column, every place filled, no narrower or shorter line) is a ring of
// its tiles cut at one seam: cuts it where the picture's two ends most plainly meet, the seam whose
// cost times its cost over the best other partner either tile has is highest. On fog or haze at
// both ends the true ends join almost as cheaply as tiles within, yet each end has other partners
// as good; by cost alone the strip's halves came out exchanged.
void CutStripAtItsEnds(const TileSet& set, Arrangement& arrangement);

}  // namespace tilvex
