#include "assembly/automatic/search.h"

#include <algorithm>
#include <limits>
#include <numeric>
#include <vector>

#include "assembly/automatic/grid_shapes.h"
#include "assembly/automatic/growth.h"
#include "assembly/automatic/merging.h"
#include "assembly/automatic/refinement.h"

namespace tilvex {

namespace {

// Greedy runs from the tiles with most best buddies: a few on every grid, then more on the best
// grid. The best arrangement of each of the best few grids and the best others, so many in all,
// are refined.
constexpr size_t kStartsPerGrid = 6;
constexpr size_t kGridsSearchedFully = 1;
constexpr size_t kMostStarts = 40;
constexpr size_t kGridsRefined = 3;
constexpr size_t kArrangementsRefined = 4;
// Grids that also get an arrangement from merged blocks, best first (besides the best within
// 4:1). Merging on the best three instead of the best one gained 0.1 points of direct on the
// tuning photos' core grids for about a third more time on 10 x 10 tiles.
constexpr size_t kGridsMerged = 1;
// Rounds of merging each refined arrangement's blocks again. On the tuning photos' core grids,
// doing it for the winner alone gave direct / neighbour / perfect 97.7 / 98.3 / 93.6 %, for every
// refined arrangement 97.9 / 98.4 / 93.8 (against 97.6 / 98.0 / 93.1 without), for a third more
// time; ten rounds did no better than three.
constexpr size_t kRemerges = 3;

}  // namespace

std::optional<Arrangement> SolveTileSet(const TileSet& set,
                                        std::chrono::steady_clock::time_point deadline) {
  const std::vector<GridShape> shapes = GridShapesFor(set);
  if (shapes.empty()) return std::nullopt;
  std::vector<int32_t> starts(static_cast<size_t>(set.count));
  std::iota(starts.begin(), starts.end(), 0);
  std::stable_sort(starts.begin(), starts.end(), [&set](int32_t a, int32_t b) {
    return set.buddies[static_cast<size_t>(a)] > set.buddies[static_cast<size_t>(b)];
  });

  // Per grid, its arrangements from the first starts, best first.
  struct Candidate {
    double comparable;
    Arrangement arrangement;
  };
  std::vector<std::vector<Candidate>> perShape(shapes.size());
  FrameGrowth frames(set);
  auto tryStart = [&](size_t s, int32_t start, Growth growth = Growth::kConfident) {
    Arrangement a = GrowFrom(set, shapes[s], start, growth);
    perShape[s].push_back({ComparableCost(set, a), std::move(a)});
  };
  for (size_t s = 0; s < shapes.size(); ++s) {
    for (size_t k = 0; k < std::min(starts.size(), kStartsPerGrid); ++k) {
      // At least one run per grid, whatever the clock says.
      if (k > 0 && std::chrono::steady_clock::now() >= deadline) break;
      tryStart(s, starts[k]);
    }
  }
  auto bestOf = [](const std::vector<Candidate>& list) {
    double best = std::numeric_limits<double>::infinity();
    for (const Candidate& c : list) best = std::min(best, c.comparable);
    return best;
  };
  std::vector<size_t> shapeOrder(shapes.size());
  std::iota(shapeOrder.begin(), shapeOrder.end(), 0);
  std::stable_sort(shapeOrder.begin(), shapeOrder.end(),
                   [&](size_t a, size_t b) { return bestOf(perShape[a]) < bestOf(perShape[b]); });
  for (size_t i = 0; i < std::min(shapeOrder.size(), kGridsSearchedFully); ++i) {
    for (size_t k = kStartsPerGrid;
         k < std::min(starts.size(), kMostStarts) && std::chrono::steady_clock::now() < deadline;
         ++k)
      tryStart(shapeOrder[i], starts[k]);
  }
  // On smooth pictures confidence says little; growth by the cheapest seams does better there.
  for (size_t i = 0; i < std::min(shapeOrder.size(), kGridsRefined); ++i) {
    for (size_t k = 0;
         k < std::min(starts.size(), kStartsPerGrid) && std::chrono::steady_clock::now() < deadline;
         ++k)
      tryStart(shapeOrder[i], starts[k], Growth::kCheapest);
  }

  // The best grid within 4:1 is refined as well: its greedy runs go astray more often than a
  // strip's, and left unrefined a strip of its tiles won 2 of 576 puzzles of 3 x 4 to 6 x 8 on the
  // tuning photos whose own grid, refined, cost less.
  const auto firstWithin = std::find_if(shapeOrder.begin(), shapeOrder.end(), [&](size_t s) {
    return LongerThanFourToOne(set, shapes[s]) == 0;
  });
  const auto isBestWithin = [&](size_t i) {
    return firstWithin != shapeOrder.end() && shapeOrder[i] == *firstWithin;
  };
  // The best grids also get an arrangement from merged blocks, refined whatever its cost before: it
  // is often far from its best until its blocks have been moved.
  std::vector<Candidate> merged;
  for (size_t i = 0; i < shapeOrder.size(); ++i) {
    if ((i >= kGridsMerged && !isBestWithin(i)) || std::chrono::steady_clock::now() >= deadline)
      continue;
    if (std::optional<Arrangement> a = MergeInFrame(frames, shapes[shapeOrder[i]], deadline))
      merged.push_back({ComparableCost(set, *a), std::move(*a)});
  }

  // Refined: the best arrangement of each of the best few grids (a grid whose greedy runs went
  // astray can still win once refined), then the best others; the best after refinement wins.
  std::vector<Candidate> all;
  for (size_t i = 0; i < shapeOrder.size(); ++i) {
    auto& list = perShape[shapeOrder[i]];
    std::stable_sort(list.begin(), list.end(), [](const Candidate& a, const Candidate& b) {
      return a.comparable < b.comparable;
    });
    if ((i < kGridsRefined || isBestWithin(i)) && !list.empty()) {
      all.push_back(std::move(list.front()));
      list.erase(list.begin());
    }
  }
  const size_t mostRefined = kArrangementsRefined + merged.size();
  for (auto& c : merged) all.push_back(std::move(c));
  std::vector<Candidate> rest;
  for (auto& list : perShape) {
    for (auto& c : list) rest.push_back(std::move(c));
  }
  std::stable_sort(rest.begin(), rest.end(), [](const Candidate& a, const Candidate& b) {
    return a.comparable < b.comparable;
  });
  for (auto& c : rest) all.push_back(std::move(c));
  std::vector<Candidate> refined;
  for (Candidate& c : all) {
    if (refined.size() >= mostRefined) break;
    const bool seen = std::any_of(refined.begin(), refined.end(), [&c](const Candidate& r) {
      return r.arrangement.shape == c.arrangement.shape &&
             r.arrangement.cells == c.arrangement.cells;
    });
    if (seen) continue;
    if (!refined.empty() && std::chrono::steady_clock::now() >= deadline) break;
    Refine(frames, c.arrangement, deadline);
    c.comparable = ComparableCost(set, c.arrangement);
    refined.push_back(std::move(c));
  }
  for (Candidate& c : refined) {
    if (MergeAgainWhileCheaper(frames, c.arrangement, kRemerges, deadline))
      c.comparable = ComparableCost(set, c.arrangement);
  }
  const auto best = std::min_element(
      refined.begin(), refined.end(),
      [](const Candidate& a, const Candidate& b) { return a.comparable < b.comparable; });
  return std::move(best->arrangement);
}

}  // namespace tilvex
