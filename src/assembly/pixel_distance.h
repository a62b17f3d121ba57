#pragma once

#include <cmath>
#include <cstdint>

namespace tilvex {

// Distance of two raw pixel values over their low three bytes (blue, green, red for true colour;
// for palette pictures, the difference of the indices). The alpha byte takes no part. Inline:
// the assembly calls it for every pixel of every edge it compares.
inline double PixelDistance(uint32_t a, uint32_t b) {
  double sum = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const double d =
        static_cast<double>((a >> shift) & 0xFFu) - static_cast<double>((b >> shift) & 0xFFu);
    sum += d * d;
  }
  return std::sqrt(sum);
}

}  // namespace tilvex
