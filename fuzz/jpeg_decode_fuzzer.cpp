// Arbitrary bytes as a JPEG stream: the decoder must refuse or decode, never crash or abort.
#include <cstdint>

#include "imaging/jpeg_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tilvex::TileImage image;
  if (tilvex::DecodeJpeg({data, size}, image)) {
    if (image.ColorBits() != 24 || image.Width() <= 0 || image.Height() <= 0) __builtin_trap();
    // Touch the first and last pixel: the block must be as large as the header says.
    (void)image.PixelValue(0, 0);
    (void)image.PixelValue(image.Width() - 1, image.Height() - 1);
  }
  return 0;
}
