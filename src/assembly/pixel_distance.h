#pragma once

#include <cstdint>

namespace tilvex {

// Distance of two raw pixel values over their low three bytes (blue, green, red for true colour;
// for palette pictures, the difference of the indices). The alpha byte takes no part.
double PixelDistance(uint32_t a, uint32_t b);

}  // namespace tilvex
