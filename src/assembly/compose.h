// The assembled picture, composed from the images at their rectangles.
#pragma once

#include <cstdint>

#include "platform/rect.h"

namespace tilvex {

// Composes g_assembledImage, (0, 0) to the bottom-right of bounds, from every image at its
// rectangle (none with an empty one), in table order, over a black canvas. Every image of the table
// is left at 32 bits; the picture at 24. With nothing to compose the picture is left empty.
//
// With widenLater, opaque images of 24 bits are left as they are and WidenTiles finishes the
// job: a caller that has the picture to save can widen them meanwhile, off its path.
void ComposePicture(const Rect& bounds, bool widenLater = false);

// Turns every image of the table to 32 bits.
void WidenTiles();

// One pixel of an image (blue, green, red, alpha) over one of the canvas, in 8-bit integers.
void CombinePixel(uint8_t* canvas, const uint8_t* tile);

}  // namespace tilvex
