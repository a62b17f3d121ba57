#include "assembly/automatic/refinement.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "assembly/automatic/growth.h"
#include "assembly/automatic/several_pictures.h"

namespace tilvex {

namespace {

// Groups of places joined by best buddies that are tried at other offsets, largest first. On the
// tuning photos' core grids two or four gained at most 0.1 points of direct over the largest
// alone, for from 1.6 to 3 times the scorer's time (four: 10 x 10 grids' median 559 ms, not 97).
constexpr size_t kSegmentsShifted = 1;

// Segments moved one place at a time when nothing else helps, largest first. On the tuning photos'
// core grids four made 1 more of 576 puzzles perfect (94.1 to 94.3 %) for 3 to 7 % more time on
// 100 tiles of 64 px (one core); every segment did the same for up to 38 % more, the largest alone
// nothing, and stepping only the final arrangement nothing either. Moving the largest four to
// every offset gained 0.1 points of direct and neighbour more, for 45 % more time on 10 x 10 grids.
constexpr size_t kSegmentsStepped = 4;

// The seams touching place p.
double PlaceCost(const TileSet& set, const Arrangement& a, int32_t p) {
  const int32_t columns = a.shape.columns;
  const int32_t rows = a.shape.rows;
  const int32_t t = a.cells[static_cast<size_t>(p)];
  if (t < 0) return 0;
  const int32_t r = p / columns;
  const int32_t c = p % columns;
  double sum = 0;
  auto at = [&](int32_t rr, int32_t cc) { return a.cells[static_cast<size_t>(rr * columns + cc)]; };
  if (c + 1 < columns && at(r, c + 1) >= 0) sum += SeamCost(set.Right(t, at(r, c + 1)));
  if (c > 0 && at(r, c - 1) >= 0) sum += SeamCost(set.Right(at(r, c - 1), t));
  if (r + 1 < rows && at(r + 1, c) >= 0) sum += SeamCost(set.Below(t, at(r + 1, c)));
  if (r > 0 && at(r - 1, c) >= 0) sum += SeamCost(set.Below(at(r - 1, c), t));
  return sum;
}

// Cost of the seams touching either of two places, each seam once.
double PairCost(const TileSet& set, const Arrangement& a, int32_t p, int32_t q) {
  double sum = PlaceCost(set, a, p) + PlaceCost(set, a, q);
  const int32_t columns = a.shape.columns;
  const int32_t tp = a.cells[static_cast<size_t>(p)];
  const int32_t tq = a.cells[static_cast<size_t>(q)];
  if (tp < 0 || tq < 0) return sum;
  const int32_t lo = std::min(p, q), hi = std::max(p, q);
  const int32_t tl = a.cells[static_cast<size_t>(lo)], th = a.cells[static_cast<size_t>(hi)];
  if (hi == lo + 1 && lo / columns == hi / columns) sum -= SeamCost(set.Right(tl, th));
  if (hi == lo + columns) sum -= SeamCost(set.Below(tl, th));
  return sum;
}

bool SameSize(const TileSet& set, int32_t a, int32_t b) {
  return set.width[static_cast<size_t>(a)] == set.width[static_cast<size_t>(b)] &&
         set.height[static_cast<size_t>(a)] == set.height[static_cast<size_t>(b)];
}

// Cost of the seams tile t would have at place p, with p's neighbours as they are.
double CostAt(const TileSet& set, const Arrangement& a, int32_t t, int32_t p) {
  const int32_t columns = a.shape.columns, rows = a.shape.rows;
  const int32_t r = p / columns, c = p % columns;
  auto at = [&](int32_t rr, int32_t cc) { return a.cells[static_cast<size_t>(rr * columns + cc)]; };
  double sum = 0;
  if (c + 1 < columns && at(r, c + 1) >= 0) sum += SeamCost(set.Right(t, at(r, c + 1)));
  if (c > 0 && at(r, c - 1) >= 0) sum += SeamCost(set.Right(at(r, c - 1), t));
  if (r + 1 < rows && at(r + 1, c) >= 0) sum += SeamCost(set.Below(t, at(r + 1, c)));
  if (r > 0 && at(r - 1, c) >= 0) sum += SeamCost(set.Below(at(r - 1, c), t));
  return sum;
}

// What exchanging the tiles at places p < q would change the cost by; `here` holds each place's
// seams as they stand.
double ExchangeDelta(const TileSet& set, Arrangement& a, const std::vector<double>& here, int32_t p,
                     int32_t q) {
  const int32_t columns = a.shape.columns;
  const bool adjacent = (q == p + 1 && p / columns == q / columns) || q == p + columns;
  if (adjacent) {
    // The shared seam would be counted twice; swap and look.
    const double before = PairCost(set, a, p, q);
    std::swap(a.cells[static_cast<size_t>(p)], a.cells[static_cast<size_t>(q)]);
    const double delta = PairCost(set, a, p, q) - before;
    std::swap(a.cells[static_cast<size_t>(p)], a.cells[static_cast<size_t>(q)]);
    return delta;
  }
  const int32_t tp = a.cells[static_cast<size_t>(p)], tq = a.cells[static_cast<size_t>(q)];
  return CostAt(set, a, tq, p) + CostAt(set, a, tp, q) - here[static_cast<size_t>(p)] -
         here[static_cast<size_t>(q)];
}

// Best-improvement exchanges of equal-sized tiles until none lowers the cost.
bool ImproveByExchanges(const TileSet& set, Arrangement& a,
                        std::chrono::steady_clock::time_point deadline) {
  bool improved = false;
  const auto places = static_cast<int32_t>(a.cells.size());
  std::vector<double> here(static_cast<size_t>(places));
  for (int round = 0; round < 4 * places && std::chrono::steady_clock::now() < deadline; ++round) {
    for (int32_t p = 0; p < places; ++p) here[static_cast<size_t>(p)] = PlaceCost(set, a, p);
    double bestDelta = -1e-6;
    int32_t bestP = -1, bestQ = -1;
    for (int32_t p = 0; p < places; ++p) {
      const int32_t tp = a.cells[static_cast<size_t>(p)];
      if (tp < 0) continue;
      for (int32_t q = p + 1; q < places; ++q) {
        const int32_t tq = a.cells[static_cast<size_t>(q)];
        if (tq < 0 || !SameSize(set, tp, tq)) continue;
        const double delta = ExchangeDelta(set, a, here, p, q);
        if (delta < bestDelta) {
          bestDelta = delta;
          bestP = p;
          bestQ = q;
        }
      }
    }
    if (bestP < 0) break;
    std::swap(a.cells[static_cast<size_t>(bestP)], a.cells[static_cast<size_t>(bestQ)]);
    improved = true;
  }
  a.cost = ArrangementCost(set, a);
  return improved;
}

// The first `lines` columns (rows) turned round by `by`: line `by` comes first. The lines after
// them stay where they are.
std::vector<int32_t> TurnedRound(const Arrangement& a, bool columns, int32_t lines, int32_t by) {
  std::vector<int32_t> cells = a.cells;
  const int32_t width = a.shape.columns;
  for (int32_t r = 0; r < (columns ? a.shape.rows : lines); ++r) {
    for (int32_t c = 0; c < (columns ? lines : width); ++c) {
      const int32_t from = columns ? r * width + (c + by) % lines : ((r + by) % lines) * width + c;
      cells[static_cast<size_t>(r * width + c)] = a.cells[static_cast<size_t>(from)];
    }
  }
  return cells;
}

// Rotates the full-size columns (rows) cyclically; the narrower last column stays last.
bool ImproveByCyclicShifts(const TileSet& set, Arrangement& a) {
  Arrangement best = a;
  for (const bool columns : {true, false}) {
    const int32_t lines = columns ? a.shape.columns - (a.shape.narrowLastColumn ? 1 : 0)
                                  : a.shape.rows - (a.shape.shortLastRow ? 1 : 0);
    for (int32_t k = 1; k < lines; ++k) {
      Arrangement b = a;
      b.cells = TurnedRound(a, columns, lines, k);
      b.cost = ArrangementCost(set, b);
      if (b.cost < best.cost - 1e-9) best = std::move(b);
    }
  }
  if (best.cost < a.cost - 1e-9) {
    a = std::move(best);
    return true;
  }
  return false;
}

int32_t Root(std::vector<int32_t>& parent, int32_t x) {
  while (parent[static_cast<size_t>(x)] != x) {
    parent[static_cast<size_t>(x)] = parent[static_cast<size_t>(parent[static_cast<size_t>(x)])];
    x = parent[static_cast<size_t>(x)];
  }
  return x;
}

// The places `members` of `a` moved together to every offset that keeps them inside the frame,
// the other tiles grown again around them; `best` becomes any cheaper result.
void ShiftSegment(FrameGrowth& frames, const Arrangement& a, const std::vector<int32_t>& members,
                  std::chrono::steady_clock::time_point deadline, Arrangement& best) {
  const TileSet& set = frames.Set();
  const int32_t rows = a.shape.rows;
  const int32_t columns = a.shape.columns;
  int32_t minR = rows, maxR = -1, minC = columns, maxC = -1;
  for (int32_t p : members) {
    minR = std::min(minR, p / columns);
    maxR = std::max(maxR, p / columns);
    minC = std::min(minC, p % columns);
    maxC = std::max(maxC, p % columns);
  }
  for (int32_t dr = -minR; dr + maxR < rows; ++dr) {
    for (int32_t dc = -minC; dc + maxC < columns; ++dc) {
      if ((dr == 0 && dc == 0) || std::chrono::steady_clock::now() >= deadline) continue;
      std::vector<Placement> placed;
      bool fits = true;
      for (int32_t p : members) {
        const int32_t t = a.cells[static_cast<size_t>(p)];
        const int32_t r = p / columns + dr, c = p % columns + dc;
        if (!FitsPlace(set, a.shape, t, r, c)) {
          fits = false;
          break;
        }
        placed.push_back({t, r, c});
      }
      if (!fits) continue;
      Arrangement b = frames.Grow(a.shape, placed);
      if (b.cost < best.cost - 1e-9) best = std::move(b);
    }
  }
}

// The groups of places of `a` joined by best-buddy seams, of two places or more but not all of
// them, largest first.
std::vector<std::vector<int32_t>> BuddySegments(const TileSet& set, const Arrangement& a) {
  const int32_t rows = a.shape.rows;
  const int32_t columns = a.shape.columns;
  const auto places = static_cast<int32_t>(a.cells.size());
  std::vector<int32_t> parent(static_cast<size_t>(places));
  std::iota(parent.begin(), parent.end(), 0);
  auto join = [&](int32_t p, int32_t q) {
    parent[static_cast<size_t>(Root(parent, p))] = Root(parent, q);
  };
  for (int32_t p = 0; p < places; ++p) {
    const int32_t t = a.cells[static_cast<size_t>(p)];
    if (t < 0) continue;
    const int32_t r = p / columns, c = p % columns;
    if (c + 1 < columns && a.cells[static_cast<size_t>(p + 1)] >= 0 &&
        BuddiesRight(set, t, a.cells[static_cast<size_t>(p + 1)])) {
      join(p, p + 1);
    }
    if (r + 1 < rows && a.cells[static_cast<size_t>(p + columns)] >= 0 &&
        BuddiesBelow(set, t, a.cells[static_cast<size_t>(p + columns)])) {
      join(p, p + columns);
    }
  }
  std::vector<std::vector<int32_t>> byRoot(static_cast<size_t>(places));
  for (int32_t p = 0; p < places; ++p) byRoot[static_cast<size_t>(Root(parent, p))].push_back(p);
  std::vector<std::vector<int32_t>> segments;
  for (auto& members : byRoot) {
    if (members.size() >= 2 && members.size() < static_cast<size_t>(places))
      segments.push_back(std::move(members));
  }
  std::stable_sort(segments.begin(), segments.end(),
                   [](const auto& x, const auto& y) { return x.size() > y.size(); });
  return segments;
}

// The largest groups of places joined by best-buddy seams, each moved to every offset that keeps
// it inside the frame with the other tiles grown again around it.
bool ImproveBySegmentShift(FrameGrowth& frames, Arrangement& a,
                           std::chrono::steady_clock::time_point deadline) {
  std::vector<std::vector<int32_t>> segments = BuddySegments(frames.Set(), a);
  if (segments.size() > kSegmentsShifted) segments.resize(kSegmentsShifted);
  Arrangement best = a;
  for (const std::vector<int32_t>& members : segments)
    ShiftSegment(frames, a, members, deadline, best);
  if (best.cost < a.cost - 1e-9) {
    a = std::move(best);
    return true;
  }
  return false;
}

// The tiles of `a` with those at `members` (marked in `moving`) moved by (dr, dc) and every other
// one where it stands, less those the moved ones land on; nothing when a moved tile would leave
// the frame or its line.
std::optional<std::vector<Placement>> Stepped(const TileSet& set, const Arrangement& a,
                                              std::span<const int32_t> members,
                                              const std::vector<char>& moving, int32_t dr,
                                              int32_t dc) {
  const int32_t rows = a.shape.rows, columns = a.shape.columns;
  std::vector<char> covered(a.cells.size(), 0);
  std::vector<Placement> placed;
  for (int32_t p : members) {
    const int32_t r = p / columns + dr, c = p % columns + dc;
    const int32_t t = a.cells[static_cast<size_t>(p)];
    if (r < 0 || r >= rows || c < 0 || c >= columns || !FitsPlace(set, a.shape, t, r, c))
      return std::nullopt;
    placed.push_back({t, r, c});
    covered[static_cast<size_t>(r * columns + c)] = 1;
  }
  for (size_t p = 0; p < a.cells.size(); ++p) {
    const int32_t t = a.cells[p];
    if (t >= 0 && !moving[p] && !covered[p])
      placed.push_back({t, static_cast<int32_t>(p) / columns, static_cast<int32_t>(p) % columns});
  }
  return placed;
}

// The largest few best-buddy segments, each moved one place in each of the eight directions, the
// tiles it lands on and the places it leaves filled again by growth and every other tile left where
// it stands: a block one place off comes right without the rest being grown anew. The cheapest
// result, when cheaper.
bool ImproveBySegmentSteps(const TileSet& set, Arrangement& a,
                           std::chrono::steady_clock::time_point deadline) {
  Arrangement best = a;
  std::vector<std::vector<int32_t>> segments = BuddySegments(set, a);
  if (segments.size() > kSegmentsStepped) segments.resize(kSegmentsStepped);
  for (const std::vector<int32_t>& members : segments) {
    std::vector<char> moving(a.cells.size(), 0);
    for (int32_t p : members) moving[static_cast<size_t>(p)] = 1;
    for (const auto& [dr, dc] :
         {std::pair{-1, -1}, std::pair{-1, 0}, std::pair{-1, 1}, std::pair{0, -1}, std::pair{0, 1},
          std::pair{1, -1}, std::pair{1, 0}, std::pair{1, 1}}) {
      if (std::chrono::steady_clock::now() >= deadline) break;
      const std::optional<std::vector<Placement>> placed = Stepped(set, a, members, moving, dr, dc);
      if (!placed) continue;
      Arrangement b = GrowInFrame(set, a.shape, *placed);
      if (b.cost < best.cost - 1e-9) best = std::move(b);
    }
  }
  if (best.cost < a.cost - 1e-9) {
    a = std::move(best);
    return true;
  }
  return false;
}

// The seam's cost over the best other partner either tile has on that side: below 1 for a seam
// that stands out from its rivals, about 1 for one that does not. A tile with no other partner
// gives 1.
double AgainstRivals(const TileSet& set, int32_t a, int32_t b, bool below) {
  const int side = below ? 2 : 0;
  const float rival = std::min(RivalOnSide(set, a, b, side), RivalOnSide(set, b, a, side ^ 1));
  if (!std::isfinite(rival)) return 1;
  return SeamOnSide(set, a, b, side) / std::max(rival, 1e-6f);
}

// How plainly the ring of full lines meets itself at each of its seams: seam k joins line k to
// line k + 1, the last one the ring's way round to line 0. A line is the plainer the fewer best
// buddies it joins and, among as few, the higher the sum of its seams' costs, each times its cost
// over the best other partner either tile has.
struct RingSeam {
  int32_t buddies = 0;
  double plain = 0;
  bool PlainerThan(const RingSeam& o) const {
    return buddies != o.buddies ? buddies < o.buddies : plain > o.plain;
  }
};

std::vector<RingSeam> RingSeams(const TileSet& set, const Arrangement& a, bool columns,
                                int32_t lines) {
  const int32_t across = columns ? a.shape.rows : a.shape.columns;
  std::vector<RingSeam> seams(static_cast<size_t>(lines));
  for (int32_t k = 0; k < lines; ++k) {
    RingSeam& line = seams[static_cast<size_t>(k)];
    for (int32_t i = 0; i < across; ++i) {
      const int32_t p = columns ? i * a.shape.columns + k : k * a.shape.columns + i;
      const int32_t q =
          columns ? i * a.shape.columns + (k + 1) % lines : ((k + 1) % lines) * a.shape.columns + i;
      const int32_t first = a.cells[static_cast<size_t>(p)];
      const int32_t second = a.cells[static_cast<size_t>(q)];
      const double seam = SeamCost(columns ? set.Right(first, second) : set.Below(first, second));
      line.plain += seam * AgainstRivals(set, first, second, !columns);
      if (columns ? BuddiesRight(set, first, second) : BuddiesBelow(set, first, second))
        ++line.buddies;
    }
  }
  return seams;
}

// Turns the columns (or rows) round so that their ring is cut at its plainest seam. A narrower
// last column (shorter last row) already fixes where the picture ends.
void CutRing(const TileSet& set, Arrangement& a, bool columns) {
  if (columns ? a.shape.narrowLastColumn : a.shape.shortLastRow) return;
  const int32_t lines = columns ? a.shape.columns : a.shape.rows;
  const int32_t across = columns ? a.shape.rows : a.shape.columns;
  if (lines < (across == 1 ? 3 : 2)) return;
  const std::vector<RingSeam> seams = RingSeams(set, a, columns, lines);
  int32_t cut = 0;
  for (int32_t k = 1; k < lines; ++k) {
    if (seams[static_cast<size_t>(k)].PlainerThan(seams[static_cast<size_t>(cut)])) cut = k;
  }
  if (cut != lines - 1) a.cells = TurnedRound(a, columns, lines, cut + 1);
}

}  // namespace

// On the tuning photos the strips of 1 x 6 came out perfect in 143 of 144 puzzles against 140 of
// 144 by cost alone (the 6 x 1 ones as before, 143); weighing the ratio by its square root or its
// square instead gave 142, the ratio alone 141 (two strips that cost alone had right went wrong).
// Grids cut so, on the night skies of the second tuning corpus: core grids' direct 77.2 to 84.4 %,
// and with the fewest buddies first 88.1 %; without it, the true edges of night and hazy tuning
// pictures were brought inside unless the seams that join them were held to three times the
// picture's mean seam, a limit that the buddies made needless.
void CutRingsAtTheirEdges(const TileSet& set, Arrangement& a) {
  if (std::find(a.cells.begin(), a.cells.end(), -1) != a.cells.end()) return;
  Arrangement cut = a;
  CutRing(set, cut, true);
  CutRing(set, cut, false);
  if (cut.cells == a.cells) return;
  // A line brought inside that no single picture would hold says the edges were where they were.
  if (LooksLikeSeveralPictures(set, cut) && !LooksLikeSeveralPictures(set, a)) return;
  a.cells = std::move(cut.cells);
  a.cost = ArrangementCost(set, a);
}

void Refine(FrameGrowth& frames, Arrangement& arrangement,
            std::chrono::steady_clock::time_point deadline) {
  const TileSet& set = frames.Set();
  for (int round = 0; round < 16 && std::chrono::steady_clock::now() < deadline; ++round) {
    bool improved = ImproveByExchanges(set, arrangement, deadline);
    improved |= ImproveByCyclicShifts(set, arrangement);
    improved |= ImproveBySegmentShift(frames, arrangement, deadline);
    if (!improved) improved = ImproveBySegmentSteps(set, arrangement, deadline);
    if (!improved) break;
  }
}

}  // namespace tilvex
