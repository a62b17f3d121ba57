// The edges that the assembly compares, read once per image.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <utility>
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

// The score of a candidate, sum / pairs in float, or nothing as soon as it can no longer beat
// `best`: distances are never negative and rounding keeps order, so a partial score at or above
// the best one ends no lower. So a score equal to the best is no score, which is what gives every
// tie to the candidate compared first. The edges are compared one after the other, in the given
// order.
inline std::optional<float> ScoreBelow(
    std::initializer_list<std::pair<std::span<const uint32_t>, std::span<const uint32_t>>> edges,
    float pairs, std::optional<float> best) {
  constexpr size_t kCheckEvery = 32;
  float sum = 0;
  for (const auto& [a, b] : edges) {
    for (size_t start = 0; start < a.size(); start += kCheckEvery) {
      const size_t end = std::min(a.size(), start + kCheckEvery);
      AddEdgeDistance(sum, a.subspan(start, end - start), b.subspan(start, end - start));
      if (best && sum / pairs >= *best) return std::nullopt;
    }
  }
  return sum / pairs;
}

// One candidate's edges, in the order they are compared with the placed ones; second is empty
// when only one edge is compared.
struct CandidateEdges {
  int32_t index = -1;
  std::span<const uint32_t> first, second;
};

// The index of the candidate whose edges best continue the placed edges `first` and `second`
// (each candidate's as long as these): the one ScoreBelow, run over the candidates in order with
// the best score so far, keeps last, so the lowest score and the first of equal ones. -1 when
// there are no candidates. Several candidates are summed side by side, each still in its own
// chain of float(double + distance), so the scores are ScoreBelow's.
int32_t BestCandidate(std::span<const uint32_t> first, std::span<const uint32_t> second,
                      std::span<const CandidateEdges> candidates, float pairs);

}  // namespace tilvex
