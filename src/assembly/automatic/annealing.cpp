#include "assembly/automatic/annealing.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "assembly/automatic/confidence.h"
#include "assembly/automatic/refinement.h"
#include "platform/two_cores.h"

namespace tilvex {

namespace {

// Arrangements with at least this share of their seams joining best buddies are left as they are.
// On the tuning photos' core grids 0.8 and 0.9 gave the same answers, 0.6 lost 0.1 to 0.2 points.
constexpr double kTrustedBuddyShare = 0.8;

// Two runs of 8,000 exchanges per place, from twice the mean seam cost down to a five-hundredth
// of it. On the tuning photos' core grids (direct / neighbour / perfect) this gave 98.5 / 98.9 /
// 94.8 % against 98.2 / 98.6 / 94.3 % without, and so did three runs each from the best before it
// or four from the answer; one run of 15,000 or 40,000 exchanges per place, five of 5,000, or a
// start at three or five times the mean gave 98.5 / 98.8 or 98.9 / 94.6 %. On the puzzle that
// showed the need, from a third of the mean the exchanges barely left refinement's optimum.
constexpr int32_t kRuns = 2;
constexpr int64_t kExchangesPerPlace = 8000;
constexpr double kStartTemperature = 2.0;
constexpr double kEndTemperature = 0.002;

// The clock is read every so many exchanges (under half a millisecond of them).
constexpr int64_t kExchangesBetweenClocks = 4096;

// Fewer tiles are annealed on one core. Two runs on two cores against one, five times each: on the
// 12 tiles of a 3 x 4 8 to 16 ms either way, on a 4 x 6 17 to 28 ms against 27 to 33, on a 10 x 10
// 66 to 69 ms against 99 to 101.
constexpr int32_t kFewestTilesForTwoCores = 24;

// A small, fast generator; each sequence the same on every call.
class Random {
 public:
  explicit Random(uint64_t sequence) : m_state(0x9E3779B97F4A7C15ULL * (2 * sequence + 1)) {}
  uint64_t Next() {
    m_state ^= m_state >> 12;
    m_state ^= m_state << 25;
    m_state ^= m_state >> 27;
    return m_state * 2685821657736338717ULL;
  }
  double Unit() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }

 private:
  uint64_t m_state;
};

// Anneals `cells`, the temperature set against the mean seam; false when the deadline came first.
// Only full tiles move: narrower and shorter ones keep their line, and refinement exchanges them
// among themselves.
bool Anneal(const TileSet& set, const ExchangeCosts& costs, std::vector<int32_t>& cells,
            double meanSeam, Random& random, std::chrono::steady_clock::time_point deadline) {
  std::vector<int32_t> movable;
  for (size_t p = 0; p < cells.size(); ++p) {
    if (cells[p] >= 0 && set.kind[static_cast<size_t>(cells[p])] == 0)
      movable.push_back(static_cast<int32_t>(p));
  }
  if (movable.size() < 3) return true;
  const int64_t total = kExchangesPerPlace * static_cast<int64_t>(cells.size());
  const double cooling =
      std::pow(kEndTemperature / kStartTemperature, 1.0 / static_cast<double>(total));
  double temperature = kStartTemperature * meanSeam;
  const auto count = static_cast<uint64_t>(movable.size());
  for (int64_t k = 0; k < total; ++k, temperature *= cooling) {
    if (k % kExchangesBetweenClocks == 0 && std::chrono::steady_clock::now() >= deadline)
      return false;
    const uint64_t r = random.Next();
    const int32_t p = movable[(r & 0xffffffffU) % count];
    const int32_t q = movable[(r >> 32) % count];
    if (p == q) continue;
    const double delta = costs.Delta(cells, p, q);
    if (delta > 0 && random.Unit() >= std::exp(-delta / temperature)) continue;
    std::swap(cells[static_cast<size_t>(p)], cells[static_cast<size_t>(q)]);
  }
  return true;
}

}  // namespace

ExchangeCosts::ExchangeCosts(const TileSet& set, const GridShape& shape)
    : m_count(static_cast<size_t>(set.count)),
      m_right(m_count * m_count),
      m_below(m_count * m_count),
      m_around(static_cast<size_t>(shape.rows * shape.columns)) {
  for (size_t k = 0; k < m_count * m_count; ++k) {
    m_right[k] = static_cast<float>(SeamCost(set.right[k]));
    m_below[k] = static_cast<float>(SeamCost(set.below[k]));
  }
  const int32_t rows = shape.rows, columns = shape.columns;
  for (int32_t p = 0; p < rows * columns; ++p) {
    const int32_t r = p / columns, c = p % columns;
    m_around[static_cast<size_t>(p)] = {c > 0 ? p - 1 : -1, c + 1 < columns ? p + 1 : -1,
                                        r > 0 ? p - columns : -1, r + 1 < rows ? p + columns : -1};
  }
}

// The seams of place p with tile t there and its neighbours as `cells` has them, but for the seam
// with place `skip`.
float ExchangeCosts::SeamsAt(std::span<const int32_t> cells, int32_t p, int32_t t,
                             int32_t skip) const {
  const auto& around = m_around[static_cast<size_t>(p)];
  const auto at = [&](int32_t place) {
    return place < 0 || place == skip ? -1 : cells[static_cast<size_t>(place)];
  };
  float sum = 0;
  if (const int32_t u = at(around[0]); u >= 0) sum += Right(u, t);
  if (const int32_t u = at(around[1]); u >= 0) sum += Right(t, u);
  if (const int32_t u = at(around[2]); u >= 0) sum += Below(u, t);
  if (const int32_t u = at(around[3]); u >= 0) sum += Below(t, u);
  return sum;
}

double ExchangeCosts::Delta(std::span<const int32_t> cells, int32_t p, int32_t q) const {
  const int32_t tp = cells[static_cast<size_t>(p)], tq = cells[static_cast<size_t>(q)];
  // The seam between p and q, when they touch, counts once: from p's side before, and apart after.
  const double before = SeamsAt(cells, p, tp, -1) + SeamsAt(cells, q, tq, p);
  const auto& around = m_around[static_cast<size_t>(p)];
  double shared = 0;
  if (around[0] == q) shared = Right(tp, tq);
  if (around[1] == q) shared = Right(tq, tp);
  if (around[2] == q) shared = Below(tp, tq);
  if (around[3] == q) shared = Below(tq, tp);
  const double after = SeamsAt(cells, p, tq, q) + SeamsAt(cells, q, tp, p) + shared;
  return after - before;
}

void AnnealIfDoubtful(FrameGrowth& frames, Arrangement& best,
                      std::chrono::steady_clock::time_point deadline) {
  const TileSet& set = frames.Set();
  // A strip has been cut where its ends meet; exchanges would only turn it round again.
  if (best.shape.rows == 1 || best.shape.columns == 1) return;
  if (BuddyShare(set, best) >= kTrustedBuddyShare) return;
  const int32_t seams = SeamCount(best);
  const ExchangeCosts costs(set, best.shape);
  // Each run from the answer as it came, with a sequence of its own, so that two cores can share
  // them and still give one core's answer.
  std::vector<std::optional<Arrangement>> annealed(kRuns);
  SplitOverTwoCores(kRuns, set.count >= kFewestTilesForTwoCores, [&](int32_t begin, int32_t end) {
    for (int32_t run = begin; run < end; ++run) {
      Arrangement a = best;
      Random random(static_cast<uint64_t>(run));
      if (!Anneal(set, costs, a.cells, best.cost / seams, random, deadline)) continue;
      a.cost = ArrangementCost(set, a);
      Refine(frames, a, deadline);
      annealed[static_cast<size_t>(run)] = std::move(a);
    }
  });
  bool changed = false;
  for (std::optional<Arrangement>& a : annealed) {
    if (a && a->cost < best.cost) {
      best = std::move(*a);
      changed = true;
    }
  }
  // Refinement turned the rings round by cost again.
  if (changed) CutRingsAtTheirEdges(set, best);
}

}  // namespace tilvex
