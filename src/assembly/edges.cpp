#include "assembly/edges.h"

namespace tilvex {

namespace {

// The distance joins the sum in double precision and the result is kept as a float, as with
// `float += double`.
void Accumulate(float& sum, double distance) {
  sum = static_cast<float>(static_cast<double>(sum) + distance);
}

}  // namespace

std::vector<uint32_t> Column(const TileImage& image, int32_t x) {
  std::vector<uint32_t> values(static_cast<size_t>(image.Height()));
  for (int32_t y = 0; y < image.Height(); ++y)
    values[static_cast<size_t>(y)] = image.PixelValue(x, y);
  return values;
}

std::vector<uint32_t> Row(const TileImage& image, int32_t y) {
  std::vector<uint32_t> values(static_cast<size_t>(image.Width()));
  for (int32_t x = 0; x < image.Width(); ++x)
    values[static_cast<size_t>(x)] = image.PixelValue(x, y);
  return values;
}

void AddColumnDistance(float& sum, const std::vector<uint32_t>& edge, const TileImage& image,
                       int32_t x) {
  for (size_t y = 0; y < edge.size(); ++y) {
    Accumulate(sum, PixelDistance(edge[y], image.PixelValue(x, static_cast<int32_t>(y))));
  }
}

void AddRowDistance(float& sum, const std::vector<uint32_t>& edge, const TileImage& image,
                    int32_t y) {
  for (size_t x = 0; x < edge.size(); ++x) {
    Accumulate(sum, PixelDistance(edge[x], image.PixelValue(static_cast<int32_t>(x), y)));
  }
}

}  // namespace tilvex
