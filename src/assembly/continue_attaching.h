// Continue Attaching: the rows below the first.
#pragma once

#include <cstdint>

#include "platform/rect.h"

namespace tilvex {

// Walks whole rows below the placed ones, filling each place with the unplaced image of the
// anchor's width (and, past the first column, the left neighbour's height) whose top edge best
// continues the anchor's bottom edge and whose left edge best continues the neighbour's right
// edge. Each chosen image's rectangle moves under its anchor. A place that no image fits gets -1.
// Rows are walked while images remain and the last row placed any. Returns the new number of
// entries of g_placementList.
int32_t PlaceRemainingRows(int32_t columns, int32_t placedCount);

// The union of the rectangles of the images among the first placedCount entries.
Rect PlacedBounds(int32_t placedCount);

}  // namespace tilvex
