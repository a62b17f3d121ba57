// The edges that the assembly compares, read once per image.
#pragma once

#include <cstdint>
#include <vector>

#include "assembly/pixel_distance.h"
#include "imaging/tile_image.h"

namespace tilvex {

// Raw pixel values of column x, top to bottom, and of row y, left to right.
std::vector<uint32_t> Column(const TileImage& image, int32_t x);
std::vector<uint32_t> Row(const TileImage& image, int32_t y);

// Adds, one by one, the distance of each edge value to the image's pixel in column x (or row y)
// to a 32-bit sum, the way the scores are defined.
void AddColumnDistance(float& sum, const std::vector<uint32_t>& edge, const TileImage& image,
                       int32_t x);
void AddRowDistance(float& sum, const std::vector<uint32_t>& edge, const TileImage& image,
                    int32_t y);

}  // namespace tilvex
