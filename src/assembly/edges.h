// The edges that the assembly compares, read once per image.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "assembly/pixel_distance.h"
#include "imaging/tile_image.h"

namespace tilvex {

// Raw pixel values of an image's outer rows and columns: top and bottom left to right, left and
// right top to bottom. Empty for an image without pixels.
struct TileEdges {
  std::vector<uint32_t> top, bottom, left, right;
};

TileEdges EdgesOf(const TileImage& image);
// The edges of images 0 .. g_tileCount - 1 of the store.
std::vector<TileEdges> EdgesOfStrip();

// Adds the distance of each pair of values to a 32-bit sum, one after the other: each distance
// joins the sum in double precision and the result is kept as a float, as `float += double`
// does.
inline void AddEdgeDistance(float& sum, std::span<const uint32_t> a, std::span<const uint32_t> b) {
  for (size_t i = 0; i < a.size(); ++i) {
    sum = static_cast<float>(static_cast<double>(sum) + PixelDistance(a[i], b[i]));
  }
}

}  // namespace tilvex
