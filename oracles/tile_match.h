// Compares a picture the program decoded with the oracle's decode of the same stream.
#pragma once

#include <cstring>
#include <string>

#include "imaging/tile_image.h"
#include "oracles/oracles.h"

namespace tilvex::oracle {

// Empty when the program's image is what the oracle says the stream gives (no image at all for a
// refused stream), else what differs.
inline std::string DifferenceFrom(const TileImage& image, const Decoded& expected) {
  if (!expected.picture) {
    return image.IsValid() ? "an image where the stream is refused (" + expected.refusal + ")"
                           : std::string();
  }
  const Picture& want = *expected.picture;
  if (!image.IsValid()) return "no image where the stream decodes";
  if (image.ColorBits() != 24) return "not 24 bits";
  if (image.Width() != want.width || image.Height() != want.height) {
    return "size " + std::to_string(image.Width()) + "x" + std::to_string(image.Height()) +
           " instead of " + std::to_string(want.width) + "x" + std::to_string(want.height);
  }
  for (int y = 0; y < want.height; ++y) {
    for (int x = 0; x < want.width; ++x) {
      const uint8_t* bgr = image.PixelAddress(x, y);
      const uint8_t* rgb = want.Pixel(x, y);
      if (bgr[0] != rgb[2] || bgr[1] != rgb[1] || bgr[2] != rgb[0]) {
        return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") differs";
      }
    }
  }
  return {};
}

}  // namespace tilvex::oracle
