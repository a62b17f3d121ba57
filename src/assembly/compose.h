// The assembled picture, composed from the images at their rectangles.
#pragma once

#include <cstdint>

#include "platform/rect.h"

namespace tilvex {

// Composes g_assembledImage, (0, 0) to the bottom-right of bounds, from every image at its
// rectangle, in table order, over a black canvas. Every image of the table is left at 32 bits;
// the picture at 24. With nothing to compose the picture is left empty.
void ComposePicture(const Rect& bounds);

// One pixel of an image (blue, green, red, alpha) over one of the canvas, in 8-bit integers.
void CombinePixel(uint8_t* canvas, const uint8_t* tile);

}  // namespace tilvex
