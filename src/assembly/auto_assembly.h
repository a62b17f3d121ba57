// Automatic assembly: every tiled picture of a page put back together, with no column count and
// no first tile given.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

#include "imaging/tile_image.h"

namespace tilvex {

// Where a picture's arrangement comes from: the seams, or the page's own layout.
enum class PictureSource { kSeams, kLayout };

// Below this confidence a picture is reported as doubtful ("low confidence, check the picture"): a
// false alarm costs a look, a missed scramble a wrong picture saved. The confidence's checks are
// set so that their limits land here.
inline constexpr double kLowConfidence = 0.8;

struct AutoPicture {
  int32_t rows = 0;
  int32_t columns = 0;
  // rows x columns image indices, row by row; every place holds one.
  std::vector<int32_t> placement;
  // How far the arrangement can be trusted from its seams (0 .. 1); doubtful below kLowConfidence.
  double confidence = 0;
  // The picture's size: the widths of its first row and the heights of its first column.
  int32_t width = 0;
  int32_t height = 0;
  PictureSource source = PictureSource::kSeams;
};

struct AutoResult {
  // Largest first (by image count).
  std::vector<AutoPicture> pictures;
  // Every index of the input in no picture, empty images included, ascending.
  std::vector<int32_t> unplaced;
};

inline constexpr std::chrono::milliseconds kAutoAssemblyBudget{1000};

// Finds the pictures among `images` (index = place in the strip or segment number) and their
// arrangement. Tiles of a picture share one size, except that the last column may be narrower and
// the last row shorter. Images that fit no picture, and empty ones, stay unplaced. Runs for about
// `budget` at most and then returns the best arrangement found so far; deterministic for inputs it
// finishes within the budget.
AutoResult AssembleAutomatically(std::span<const TileImage> images,
                                 std::chrono::milliseconds budget = kAutoAssemblyBudget);

// The picture of one result, 24 bits, composed from the images at their places; empty when the
// placement names no image.
TileImage ComposeAutoPicture(std::span<const TileImage> images, const AutoPicture& picture);

}  // namespace tilvex
