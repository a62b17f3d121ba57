// Assembly by merging blocks: every tile starts as a block of its own, and blocks are joined along
// their most trusted seams first, each join keeping its tiles' places relative to each other.
// Unlike growth from one tile, a wrong early placement does not steer every later one: blocks
// built far apart in the picture meet only where their seams agree.
#pragma once

#include <chrono>
#include <optional>

#include "assembly/automatic/growth.h"
#include "assembly/automatic/tile_set.h"

namespace tilvex {

// An arrangement of `shape` (one of GridShapesFor(set)) from merged blocks: the largest block
// is set in the frame where its seams with the rest cost least, and the other places are grown
// around it. Nothing when no block of two tiles forms. `from`, an arrangement of that shape, gives
// the first blocks: its tiles joined by best-buddy seams, as they stand there.
std::optional<Arrangement> MergeInFrame(FrameGrowth& frames, const GridShape& shape,
                                        std::chrono::steady_clock::time_point deadline,
                                        const Arrangement* from = nullptr);

// Merges the best-buddy blocks of `arrangement` again from where they stand and refines the
// result, up to `rounds` times, keeping each result that costs less: blocks right inside but
// wrongly placed find their places together. Whether it changed.
bool MergeAgainWhileCheaper(FrameGrowth& frames, Arrangement& arrangement, size_t rounds,
                            std::chrono::steady_clock::time_point deadline);

}  // namespace tilvex
