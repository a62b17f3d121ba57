#include "assembly/automatic/tile_set.h"

#include <algorithm>
#include <cmath>

namespace tilvex {

namespace {

constexpr float kInf = SeamTable::kNoSeam;

}  // namespace

TileSet MakeTileSet(const SeamTable& table, std::span<const int32_t> members,
                    std::span<const int32_t> widths, std::span<const int32_t> heights) {
  TileSet set;
  const auto n = static_cast<int32_t>(members.size());
  const auto un = static_cast<size_t>(n);
  set.count = n;
  set.right.resize(un * un);
  set.below.resize(un * un);
  set.left.resize(un * un);
  set.above.resize(un * un);
  for (int32_t a = 0; a < n; ++a) {
    for (int32_t b = 0; b < n; ++b) {
      const int32_t ma = members[static_cast<size_t>(a)], mb = members[static_cast<size_t>(b)];
      set.right[set.Index(a, b)] = set.left[set.Index(b, a)] = table.Right(ma, mb);
      set.below[set.Index(a, b)] = set.above[set.Index(b, a)] = table.Below(ma, mb);
    }
  }
  int32_t widest = 0, tallest = 0;
  for (int32_t m : members) {
    set.width.push_back(widths[static_cast<size_t>(m)]);
    set.height.push_back(heights[static_cast<size_t>(m)]);
    widest = std::max(widest, set.width.back());
    tallest = std::max(tallest, set.height.back());
  }
  for (size_t i = 0; i < un; ++i) {
    set.kind.push_back(static_cast<uint8_t>((set.width[i] < widest ? TileSet::kNarrow : 0) |
                                            (set.height[i] < tallest ? TileSet::kShort : 0)));
  }
  // Best and second best on each side.
  auto rank = [n](auto&& value, std::vector<int32_t>& best, std::vector<float>& second) {
    best.assign(static_cast<size_t>(n), -1);
    second.assign(static_cast<size_t>(n), kInf);
    for (int32_t a = 0; a < n; ++a) {
      float b1 = kInf, b2 = kInf;
      for (int32_t b = 0; b < n; ++b) {
        const float d = value(a, b);
        if (!std::isfinite(d)) continue;
        if (d < b1) {
          b2 = b1;
          b1 = d;
          best[static_cast<size_t>(a)] = b;
        } else if (d < b2) {
          b2 = d;
        }
      }
      second[static_cast<size_t>(a)] = b2;
    }
  };
  rank([&](int32_t a, int32_t b) { return set.Right(a, b); }, set.bestRight, set.secondRight);
  rank([&](int32_t a, int32_t b) { return set.Right(b, a); }, set.bestLeft, set.secondLeft);
  rank([&](int32_t a, int32_t b) { return set.Below(a, b); }, set.bestBelow, set.secondBelow);
  rank([&](int32_t a, int32_t b) { return set.Below(b, a); }, set.bestAbove, set.secondAbove);
  set.buddies.assign(un, 0);
  for (int32_t a = 0; a < n; ++a) {
    const auto ua = static_cast<size_t>(a);
    auto& buddies = set.buddies[ua];
    if (set.bestRight[ua] >= 0 && set.bestLeft[static_cast<size_t>(set.bestRight[ua])] == a)
      ++buddies;
    if (set.bestLeft[ua] >= 0 && set.bestRight[static_cast<size_t>(set.bestLeft[ua])] == a)
      ++buddies;
    if (set.bestBelow[ua] >= 0 && set.bestAbove[static_cast<size_t>(set.bestBelow[ua])] == a)
      ++buddies;
    if (set.bestAbove[ua] >= 0 && set.bestBelow[static_cast<size_t>(set.bestAbove[ua])] == a)
      ++buddies;
  }
  return set;
}

double ArrangementCost(const TileSet& set, const Arrangement& a) {
  double sum = 0;
  ForEachSeam(a, [&](int32_t t, int32_t u, bool below) {
    sum += SeamCost(below ? set.Below(t, u) : set.Right(t, u));
  });
  return sum;
}

double LongerThanFourToOne(const TileSet& set, const GridShape& shape) {
  int32_t widest = 0, tallest = 0;
  for (int32_t t = 0; t < set.count; ++t) {
    widest = std::max(widest, set.width[static_cast<size_t>(t)]);
    tallest = std::max(tallest, set.height[static_cast<size_t>(t)]);
  }
  const double aspect =
      (static_cast<double>(shape.columns) * widest) / (static_cast<double>(shape.rows) * tallest);
  return std::max(0.0, std::fabs(std::log(aspect)) - std::log(4.0));
}

double ComparableCost(const TileSet& set, const Arrangement& a) {
  const int32_t rows = a.shape.rows, columns = a.shape.columns;
  const int32_t seams = rows * (columns - 1) + columns * (rows - 1);
  if (seams <= 0) return 0;
  // Only a mild dislike: a strip's seams are its own evidence. Making a grid longer than 4:1 pay
  // a quarter to twice more per seam on top lost true 1 x 6 and 6 x 1 strips on the tuning photos
  // (1 x 6 neighbour 99.0 -> 98.3 at a quarter, 96.2 at twice) for 0.4 points on 10 x 10 and no
  // more of them perfect.
  return a.cost / seams * (1 + 0.05 * LongerThanFourToOne(set, a.shape));
}

}  // namespace tilvex
