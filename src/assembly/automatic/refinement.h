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

// Columns that are all full (no narrower last one) make a ring, and so do such rows: a picture is
// that ring cut at one line of seams. Cuts each where the picture's two edges most plainly meet:
// the line that joins the fewest best buddies and, among those, whose seams' costs, each times its
// cost over the best other partner either tile has, sum highest. Fog, haze or black margins at
// both edges make the true edges join as cheaply as tiles within, or more; by cost alone the
// picture came out turned round, its edges inside. An arrangement with an empty place is left as
// it is.
void CutRingsAtTheirEdges(const TileSet& set, Arrangement& arrangement);

}  // namespace tilvex
