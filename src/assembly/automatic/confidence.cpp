#include "assembly/automatic/confidence.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace tilvex {

namespace {

// The limits below were set on the tuning photos' found pictures (single and mixed pages: 60
// wrong, 1,329 right), each moved with the others kept; "x / y" is wrong / right ones flagged,
// 57 / 53 as they are.

// Least share of seams joining best buddies. A 2 x 2 with three of its four seams buddies is mostly
// right: 0.8 gives 57 / 72, 0.78 57 / 66, 0.7 55 / 48; without this check 48 / 33.
constexpr double kLeastBuddyShare = 0.75;

// Least rise of the cost, in the picture's median seams, from exchanging two tiles of one size:
// wrong pictures one exchange from the truth rise by 0.001 to 0.29. 0.25 gives 53 / 50, 0.3
// 57 / 50, 0.5 57 / 53; 0 (only exchanges that lower the cost) 46 / 45.
constexpr double kLeastExchangeRise = 0.4;

// Relative changes of a sum of seams below this are rounding, not a change.
constexpr double kSameCost = 1e-9;

// Median seams below this count as this, so that a flat picture is not divided by nothing.
constexpr double kLeastMedianSeam = 1e-3;

// Most ratio of a strip's worst seam to its wrap-around seam (its last tile beside its first): a
// strip whose halves are exchanged hides its true seam there, and those measure 0.73 to 0.82.
// 0.75 gives 56 / 49, 0.7 57 / 50; without this check 55 / 47.
constexpr double kMostWrapRatio = 0.65;

// Most border sides whose page-wide best buddy is a tile outside the picture: a picture split
// into parts shows 2 to 7, and without the seam cap below 6 of the 1,329 right ones show any (5
// one, 1 four). 2.5 gives 56 / 53, 0.9 57 / 55; without this check 55 / 53.
constexpr double kMostOutsideBuddies = 1.5;

// An outside tile counts only across a seam this good: the table's terms are over their medians,
// so a median pair of unrelated tiles measures about 2, and on a small page a few unrelated tiles
// can be each other's best. 0.2 gives 55 / 53, 0.3 57 / 53, no cap 57 / 54.
constexpr float kMostOutsideSeam = 0.5f;

// Most contrast (SeamContrast) of any seam: right pictures' seams reach 2.97 at the 99th
// percentile, a tile of another picture forced in 3.7 to 6.9. 4 gives 56 / 41, 3.5 57 / 44, 2.8
// 57 / 62; without this check 55 / 41.
constexpr double kMostContrast = 3.0;

// Checks read so that their limit lands on kLowConfidence: `value` at least `least`, at most
// `most`.
double AtLeast(double value, double least) {
  return std::clamp(kLowConfidence * (value / least), 0.0, 1.0);
}
double AtMost(double value, double most) {
  if (value <= 0) return 1.0;
  return std::clamp(kLowConfidence * (most / value), 0.0, 1.0);
}

int32_t At(const Arrangement& a, int32_t r, int32_t c) {
  return a.cells[static_cast<size_t>(r * a.shape.columns + c)];
}

// The cost of the seams touching place p or q, the one between them once.
double SeamCosts(const TileSet& set, const Arrangement& a, size_t p, size_t q) {
  const int32_t columns = a.shape.columns, rows = a.shape.rows;
  double sum = 0;
  for (size_t place : {p, q}) {
    const int32_t r = static_cast<int32_t>(place) / columns;
    const int32_t c = static_cast<int32_t>(place) % columns;
    const int32_t t = a.cells[place];
    const auto other = [&](int32_t rr, int32_t cc) {
      return static_cast<size_t>(rr * columns + cc);
    };
    const auto add = [&](int32_t from, int32_t to, bool below) {
      if (from >= 0 && to >= 0) sum += SeamCost(below ? set.Below(from, to) : set.Right(from, to));
    };
    if (c > 0 && (place == p || other(r, c - 1) != p)) add(At(a, r, c - 1), t, false);
    if (c + 1 < columns && (place == p || other(r, c + 1) != p)) add(t, At(a, r, c + 1), false);
    if (r > 0 && (place == p || other(r - 1, c) != p)) add(At(a, r - 1, c), t, true);
    if (r + 1 < rows && (place == p || other(r + 1, c) != p)) add(t, At(a, r + 1, c), true);
  }
  return sum;
}

// The least change of the cost from exchanging two placed tiles of one size, tiles that change
// nothing (equal pixels) aside; nothing when no exchange changes anything.
double LeastExchangeRise(const TileSet& set, const Arrangement& arrangement) {
  Arrangement a = arrangement;
  double least = std::numeric_limits<double>::infinity();
  for (size_t p = 0; p < a.cells.size(); ++p) {
    const int32_t t = a.cells[p];
    if (t < 0) continue;
    for (size_t q = p + 1; q < a.cells.size(); ++q) {
      const int32_t u = a.cells[q];
      if (u < 0 || set.width[static_cast<size_t>(t)] != set.width[static_cast<size_t>(u)] ||
          set.height[static_cast<size_t>(t)] != set.height[static_cast<size_t>(u)]) {
        continue;
      }
      const double before = SeamCosts(set, a, p, q);
      std::swap(a.cells[p], a.cells[q]);
      const double rise = SeamCosts(set, a, p, q) - before;
      std::swap(a.cells[p], a.cells[q]);
      // Equal tiles change nothing, but for the order their seams are added in.
      if (std::fabs(rise) > kSameCost * before) least = std::min(least, rise);
    }
  }
  return least;
}

double MedianSeam(const TileSet& set, const Arrangement& a) {
  std::vector<double> costs;
  ForEachSeam(a, [&](int32_t t, int32_t u, bool below) {
    costs.push_back(SeamCost(below ? set.Below(t, u) : set.Right(t, u)));
  });
  if (costs.empty()) return kLeastMedianSeam;
  const auto middle = costs.begin() + static_cast<std::ptrdiff_t>(costs.size() / 2);
  std::nth_element(costs.begin(), middle, costs.end());
  return std::max(*middle, kLeastMedianSeam);
}

// A strip's worst seam over its wrap-around seam; 0 for a grid, or a strip whose last tile is
// narrower (shorter), which could not be shifted round.
double WrapRatio(const TileSet& set, const Arrangement& a) {
  const int32_t rows = a.shape.rows, columns = a.shape.columns;
  if (rows != 1 && columns != 1) return 0;
  const bool across = rows == 1;
  const int32_t length = across ? columns : rows;
  if (length < 2) return 0;
  const auto tile = [&](int32_t i) { return across ? At(a, 0, i) : At(a, i, 0); };
  const auto cost = [&](int32_t t, int32_t u) {
    return static_cast<double>(across ? set.Right(t, u) : set.Below(t, u));
  };
  const int32_t first = tile(0), last = tile(length - 1);
  if (first < 0 || last < 0) return 0;
  if (set.kind[static_cast<size_t>(last)] & (across ? TileSet::kNarrow : TileSet::kShort)) return 0;
  const double wrap = cost(last, first);
  if (!std::isfinite(wrap)) return 0;
  double worst = 0;
  for (int32_t i = 0; i + 1 < length; ++i) {
    const int32_t t = tile(i), u = tile(i + 1);
    if (t >= 0 && u >= 0) worst = std::max(worst, SeamCost(cost(t, u)));
  }
  return wrap > 0 ? worst / wrap : std::numeric_limits<double>::infinity();
}

// A side of a tile: right, left, below or above.
enum Side { kRight, kLeft, kBelow, kAbove };
constexpr Side kOpposite[] = {kLeft, kRight, kAbove, kBelow};

// The seam of page image m with j on m's `side`.
float SeamOn(const SeamTable& table, int32_t m, int32_t j, Side side) {
  switch (side) {
    case kRight:
      return table.Right(m, j);
    case kLeft:
      return table.Right(j, m);
    case kBelow:
      return table.Below(m, j);
    case kAbove:
      return table.Below(j, m);
  }
  return SeamTable::kNoSeam;
}

// The page's best partner of image m on `side`, or -1.
int32_t BestOn(const SeamTable& table, int32_t m, Side side) {
  int32_t found = -1;
  float least = SeamTable::kNoSeam;
  for (int32_t j = 0; j < table.count; ++j) {
    const float d = SeamOn(table, m, j, side);
    if (d < least) {
      least = d;
      found = j;
    }
  }
  return found;
}

// Sides on the picture's border whose best partner on the page is a tile outside it, across a
// good seam, and that tile's best partner the other way is the border tile.
int32_t OutsideBuddies(const FoundPicture& picture) {
  const Arrangement& a = picture.arrangement;
  const SeamTable& table = picture.table;
  std::vector<bool> inside(static_cast<size_t>(table.count), false);
  for (int32_t t : a.cells) {
    if (t >= 0) inside[static_cast<size_t>(picture.members[static_cast<size_t>(t)])] = true;
  }
  // Whether m's best partner on `side` is outside the picture, meets it plausibly and has m as its
  // best partner back.
  const auto outsideBuddy = [&](int32_t m, Side side) {
    const int32_t j = BestOn(table, m, side);
    return j >= 0 && !inside[static_cast<size_t>(j)] &&
           SeamOn(table, m, j, side) <= kMostOutsideSeam && BestOn(table, j, kOpposite[side]) == m;
  };
  int32_t count = 0;
  const int32_t rows = a.shape.rows, columns = a.shape.columns;
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < columns; ++c) {
      const int32_t t = At(a, r, c);
      if (t < 0) continue;
      const int32_t m = picture.members[static_cast<size_t>(t)];
      const bool outward[] = {c == columns - 1, c == 0, r == rows - 1, r == 0};
      for (Side side : {kRight, kLeft, kBelow, kAbove}) {
        if (outward[side] && outsideBuddy(m, side)) ++count;
      }
    }
  }
  return count;
}

double MostContrast(const FoundPicture& picture) {
  double most = 0;
  ForEachSeam(picture.arrangement, [&](int32_t t, int32_t u, bool below) {
    most = std::max(
        most,
        SeamContrast(picture.strips[static_cast<size_t>(picture.members[static_cast<size_t>(t)])],
                     picture.strips[static_cast<size_t>(picture.members[static_cast<size_t>(u)])],
                     below));
  });
  return most;
}

}  // namespace

double BuddyShare(const TileSet& set, const Arrangement& a) {
  int32_t seams = 0, buddies = 0;
  ForEachSeam(a, [&](int32_t t, int32_t u, bool below) {
    ++seams;
    buddies += below ? BuddiesBelow(set, t, u) : BuddiesRight(set, t, u);
  });
  return seams ? static_cast<double>(buddies) / seams : 1.0;
}

double Confidence(const FoundPicture& picture) {
  const TileSet& set = picture.set;
  const Arrangement& a = picture.arrangement;
  const double buddies = AtLeast(BuddyShare(set, a), kLeastBuddyShare);
  const double exchange =
      AtLeast(LeastExchangeRise(set, a) / MedianSeam(set, a), kLeastExchangeRise);
  const double wrap = AtMost(WrapRatio(set, a), kMostWrapRatio);
  const double outside = AtMost(OutsideBuddies(picture), kMostOutsideBuddies);
  const double contrast = AtMost(MostContrast(picture), kMostContrast);
  return std::min({buddies, exchange, wrap, outside, contrast});
}

}  // namespace tilvex
