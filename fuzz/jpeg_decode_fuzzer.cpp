// Several JPEG streams, one after another, through the program's decoder: each result must be
// what a decompressor made for that stream alone gives (refused or not, size and pixels), so no
// stream can change how a later one decodes. The input is split at every kSeparator.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "imaging/jpeg_codec.h"
#include "oracles/oracles.h"
#include "oracles/tile_match.h"

namespace {

constexpr std::string_view kSeparator = "NEXT";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> input(data, size);
  const auto* sepBegin = reinterpret_cast<const uint8_t*>(kSeparator.data());
  const auto* sepEnd = sepBegin + kSeparator.size();
  // A refused stream must leave the target as it was: start from a picture of our own.
  tilvex::TileImage sentinel;
  if (!sentinel.Create(3, 2, 24)) std::abort();
  sentinel.PixelAddress(2, 1)[0] = 0x5A;

  int index = 0;
  for (auto begin = input.begin();; ++index) {
    const auto end = std::search(begin, input.end(), sepBegin, sepEnd);
    const std::span<const uint8_t> stream(begin, end);
    tilvex::TileImage image = sentinel;
    const bool decoded = tilvex::DecodeJpeg(stream, image);
    const tilvex::oracle::Decoded expected = tilvex::oracle::FreshDecode(stream);
    std::string difference;
    if (decoded != expected.picture.has_value()) {
      difference = decoded ? "decoded a stream that is refused (" + expected.refusal + ")"
                           : "refused a stream that decodes";
    } else if (decoded) {
      difference = tilvex::oracle::DifferenceFrom(image, expected);
    } else if (image.Width() != 3 || image.Height() != 2 || image.PixelAddress(2, 1)[0] != 0x5A) {
      difference = "a refused stream changed the target";
    }
    if (!difference.empty()) {
      std::fprintf(stderr, "jpeg decode oracle: stream %d: %s\n", index, difference.c_str());
      std::abort();
    }
    if (end == input.end()) break;
    begin = end + static_cast<std::ptrdiff_t>(kSeparator.size());
  }
  return 0;
}
