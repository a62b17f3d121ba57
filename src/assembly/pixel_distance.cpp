/*
 * Measures the Euclidean distance of two pixels, from 0 to about 441.7.
 */
#include "assembly/pixel_distance.h"

#include <cmath>

namespace tilvex {

double PixelDistance(uint32_t a, uint32_t b) {
  double sum = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    // Converted before subtracting, since an unsigned difference would wrap below zero.
    const double d =
        static_cast<double>((a >> shift) & 0xFFu) - static_cast<double>((b >> shift) & 0xFFu);
    sum += d * d;
  }
  return std::sqrt(sum);
}

}  // namespace tilvex
