// Start auto attach: the first row of the picture, built at the start of the strip.
#pragma once

#include <cstdint>

namespace tilvex {

// Makes the selected image the first one, then fills each following place of the first row with
// the remaining image of the same height whose left edge best continues the right edge of the
// image before it (ties keep the lower index). Writes entries 0 .. columns - 1 of
// g_placementList and clears the selection. A place for which no image qualifies keeps its
// image. columns must lie in 1 .. g_tileCount - 1.
void BuildFirstRow(int32_t columns);

}  // namespace tilvex
