#include "assembly/automatic/tile_set.h"

#include <algorithm>
#include <cmath>

namespace tilvex {

namespace {

constexpr float kInf = SeamTable::kNoSeam;

// The seams of the members, and the same transposed.
void FillTables(const SeamTable& table, std::span<const int32_t> members, TileSet& set) {
  const auto n = static_cast<int32_t>(members.size());
  const auto cells = static_cast<size_t>(n) * static_cast<size_t>(n);
  set.right.resize(cells);
  set.below.resize(cells);
  set.left.resize(cells);
  set.above.resize(cells);
  for (int32_t a = 0; a < n; ++a) {
    for (int32_t b = 0; b < n; ++b) {
      const int32_t ma = members[static_cast<size_t>(a)], mb = members[static_cast<size_t>(b)];
      set.right[set.Index(a, b)] = set.left[set.Index(b, a)] = table.Right(ma, mb);
      set.below[set.Index(a, b)] = set.above[set.Index(b, a)] = table.Below(ma, mb);
    }
  }
}

// Sizes, and kinds relative to the widest and tallest members.
void FillSizes(std::span<const int32_t> members, std::span<const int32_t> widths,
               std::span<const int32_t> heights, TileSet& set) {
  for (int32_t m : members) {
    set.width.push_back(widths[static_cast<size_t>(m)]);
    set.height.push_back(heights[static_cast<size_t>(m)]);
  }
  const int32_t widest = *std::max_element(set.width.begin(), set.width.end());
  const int32_t tallest = *std::max_element(set.height.begin(), set.height.end());
  for (size_t i = 0; i < set.width.size(); ++i) {
    set.kind.push_back(static_cast<uint8_t>((set.width[i] < widest ? TileSet::kNarrow : 0) |
                                            (set.height[i] < tallest ? TileSet::kShort : 0)));
  }
}

// For each tile a, the partner of lowest finite rows[a * n + b] and the second lowest value.
void Rank(const std::vector<float>& rows, int32_t n, std::vector<int32_t>& best,
          std::vector<float>& second) {
  best.assign(static_cast<size_t>(n), -1);
  second.assign(static_cast<size_t>(n), kInf);
  for (int32_t a = 0; a < n; ++a) {
    const float* row = &rows[static_cast<size_t>(a) * static_cast<size_t>(n)];
    float b1 = kInf, b2 = kInf;
    for (int32_t b = 0; b < n; ++b) {
      const float d = row[b];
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
}

// Whether a's best partner on one side has a as its best on the other.
int32_t IsBuddy(const std::vector<int32_t>& best, const std::vector<int32_t>& back, int32_t a) {
  const int32_t b = best[static_cast<size_t>(a)];
  return b >= 0 && back[static_cast<size_t>(b)] == a ? 1 : 0;
}

}  // namespace

TileSet MakeTileSet(const SeamTable& table, std::span<const int32_t> members,
                    std::span<const int32_t> widths, std::span<const int32_t> heights) {
  TileSet set;
  const auto n = static_cast<int32_t>(members.size());
  set.count = n;
  if (n == 0) return set;
  FillTables(table, members, set);
  FillSizes(members, widths, heights, set);
  // Best and second best on each side.
  Rank(set.right, n, set.bestRight, set.secondRight);
  Rank(set.left, n, set.bestLeft, set.secondLeft);
  Rank(set.below, n, set.bestBelow, set.secondBelow);
  Rank(set.above, n, set.bestAbove, set.secondAbove);
  set.buddies.assign(static_cast<size_t>(n), 0);
  for (int32_t a = 0; a < n; ++a) {
    set.buddies[static_cast<size_t>(a)] =
        IsBuddy(set.bestRight, set.bestLeft, a) + IsBuddy(set.bestLeft, set.bestRight, a) +
        IsBuddy(set.bestBelow, set.bestAbove, a) + IsBuddy(set.bestAbove, set.bestBelow, a);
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
