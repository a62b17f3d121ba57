// Continue Attaching: the rows below the first, and the picture composed from the grid.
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

// Composes g_assembledImage, (0, 0) to the bottom-right of bounds, from every image at its
// rectangle, in table order, over a black canvas. Every image of the table is left at 32 bits;
// the picture at 24. With nothing to compose the picture is left empty.
void ComposePicture(const Rect& bounds);

// One pixel of an image (blue, green, red, alpha) over one of the canvas, in 8-bit integers.
void CombinePixel(uint8_t* canvas, const uint8_t* tile);

}  // namespace tilvex
