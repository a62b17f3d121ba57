#include "assembly/automatic/search.h"

#include <algorithm>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <numeric>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

#include "assembly/automatic/buddy_grid.h"
#include "assembly/automatic/grid_shapes.h"
#include "assembly/automatic/growth.h"
#include "assembly/automatic/merging.h"
#include "assembly/automatic/refinement.h"
#include "platform/cores.h"
#include "platform/two_cores.h"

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

// Groups smaller than this stay on one thread: on 25 tiles of 64 px two threads took as long as
// one (3.6 to 3.9 ms), the thread's start eating what it saved.
constexpr int32_t kFewestTilesForTwoCores = 48;

struct Candidate {
  double comparable;
  Arrangement arrangement;
};

// One greedy growth of a grid from a start tile.
struct Run {
  size_t shape;
  int32_t start;
  Growth growth = Growth::kConfident;
  bool whateverTheClock = false;  // the others are left out once the deadline has passed
};

// Grows every run, on two cores where the group pays for it; each run's arrangement joins its
// grid's in the order of the runs, as if grown one after the other.
void GrowRuns(const TileSet& set, std::span<const GridShape> shapes, std::span<const Run> runs,
              std::chrono::steady_clock::time_point deadline,
              std::vector<std::vector<Candidate>>& perShape) {
  std::vector<std::optional<Arrangement>> grown(runs.size());
  SplitOverTwoCores(static_cast<int32_t>(runs.size()), set.count >= kFewestTilesForTwoCores,
                    [&](int32_t begin, int32_t end) {
                      for (auto i = static_cast<size_t>(begin); i < static_cast<size_t>(end); ++i) {
                        const Run& run = runs[i];
                        if (!run.whateverTheClock && std::chrono::steady_clock::now() >= deadline)
                          continue;
                        grown[i] = GrowFrom(set, shapes[run.shape], run.start, run.growth);
                      }
                    });
  for (size_t i = 0; i < runs.size(); ++i) {
    if (!grown[i]) continue;
    const double comparable = ComparableCost(set, *grown[i]);
    perShape[runs[i].shape].push_back({comparable, std::move(*grown[i])});
  }
}

// Merges the blocks of each refined arrangement again (MergeAgainWhileCheaper) on a second core
// while this thread refines the next one. Neither step reads what the other writes: which
// arrangement is refined next depends on the refined ones alone, so with the time to finish the
// answers are those of refining every one first and merging them again after, as one core does.
class MergingAgain {
 public:
  MergingAgain(FrameGrowth& frames, std::chrono::steady_clock::time_point deadline)
      : m_frames(frames), m_deadline(deadline) {
    if (frames.Set().count < kFewestTilesForTwoCores || AvailableCores() < 2) return;
    try {
      m_worker = std::jthread([this] { Work(); });
    } catch (const std::system_error&) {
      // no thread to be had: Finish merges them all here
    }
  }
  MergingAgain(const MergingAgain&) = delete;
  MergingAgain& operator=(const MergingAgain&) = delete;
  ~MergingAgain() { Close(); }

  void Add(const Arrangement& refined) {
    {
      const std::lock_guard lock(m_lock);
      m_jobs.push_back(refined);
    }
    m_ready.notify_one();
  }

  // In the order they were added, each arrangement merged again where that made it cheaper.
  std::vector<std::optional<Arrangement>> Finish() {
    Close();
    while (m_results.size() < m_jobs.size())
      m_results.push_back(MergeAgain(m_jobs[m_results.size()]));
    return std::move(m_results);
  }

 private:
  std::optional<Arrangement> MergeAgain(Arrangement a) const {
    if (!MergeAgainWhileCheaper(m_frames, a, kRemerges, m_deadline)) return std::nullopt;
    return a;
  }

  void Work() {
    std::unique_lock lock(m_lock);
    while (true) {
      m_ready.wait(lock, [this] { return m_results.size() < m_jobs.size() || m_closed; });
      if (m_results.size() >= m_jobs.size()) return;
      Arrangement job = m_jobs[m_results.size()];
      lock.unlock();
      std::optional<Arrangement> result = MergeAgain(std::move(job));
      lock.lock();
      m_results.push_back(std::move(result));
    }
  }

  void Close() {
    {
      const std::lock_guard lock(m_lock);
      m_closed = true;
    }
    m_ready.notify_one();
    if (m_worker.joinable()) m_worker.join();
  }

  FrameGrowth& m_frames;
  const std::chrono::steady_clock::time_point m_deadline;
  std::mutex m_lock;
  std::condition_variable m_ready;
  std::vector<Arrangement> m_jobs;
  std::vector<std::optional<Arrangement>> m_results;
  bool m_closed = false;
  std::jthread m_worker;  // last: it stops before the rest goes
};

// Refines the candidates best first, skipping one that is already an arrangement refined, up to
// `most` of them, and merges each again; the refined ones.
std::vector<Candidate> RefineAndMergeAgain(FrameGrowth& frames, std::vector<Candidate>& all,
                                           size_t most,
                                           std::chrono::steady_clock::time_point deadline) {
  const TileSet& set = frames.Set();
  std::vector<Candidate> refined;
  MergingAgain mergingAgain(frames, deadline);
  for (Candidate& c : all) {
    if (refined.size() >= most) break;
    const bool seen = std::any_of(refined.begin(), refined.end(), [&c](const Candidate& r) {
      return r.arrangement.shape == c.arrangement.shape &&
             r.arrangement.cells == c.arrangement.cells;
    });
    if (seen) continue;
    if (!refined.empty() && std::chrono::steady_clock::now() >= deadline) break;
    Refine(frames, c.arrangement, deadline);
    c.comparable = ComparableCost(set, c.arrangement);
    mergingAgain.Add(c.arrangement);
    refined.push_back(std::move(c));
  }
  std::vector<std::optional<Arrangement>> again = mergingAgain.Finish();
  for (size_t i = 0; i < refined.size(); ++i) {
    if (!again[i]) continue;
    refined[i].arrangement = std::move(*again[i]);
    refined[i].comparable = ComparableCost(set, refined[i].arrangement);
  }
  return refined;
}

}  // namespace

namespace {

bool Cheaper(const Candidate& a, const Candidate& b) { return a.comparable < b.comparable; }

// Tiles with most best buddies first.
std::vector<int32_t> Starts(const TileSet& set) {
  std::vector<int32_t> starts(static_cast<size_t>(set.count));
  std::iota(starts.begin(), starts.end(), 0);
  std::stable_sort(starts.begin(), starts.end(), [&set](int32_t a, int32_t b) {
    return set.buddies[static_cast<size_t>(a)] > set.buddies[static_cast<size_t>(b)];
  });
  return starts;
}

// Per grid, its arrangements from greedy growth: a few starts on every grid, then more on the best
// grid and growth by the cheapest seams on the best few. `order` becomes the grids, best first
// after the first starts.
std::vector<std::vector<Candidate>> GreedyCandidates(const TileSet& set,
                                                     std::span<const GridShape> shapes,
                                                     std::chrono::steady_clock::time_point deadline,
                                                     std::vector<size_t>& order) {
  const std::vector<int32_t> starts = Starts(set);
  std::vector<std::vector<Candidate>> perShape(shapes.size());
  std::vector<Run> runs;
  for (size_t s = 0; s < shapes.size(); ++s) {
    // At least one run per grid, whatever the clock says.
    for (size_t k = 0; k < std::min(starts.size(), kStartsPerGrid); ++k)
      runs.push_back({s, starts[k], Growth::kConfident, k == 0});
  }
  GrowRuns(set, shapes, runs, deadline, perShape);
  const auto bestOf = [&perShape](size_t s) {
    const auto best = std::min_element(perShape[s].begin(), perShape[s].end(), Cheaper);
    return best == perShape[s].end() ? std::numeric_limits<double>::infinity() : best->comparable;
  };
  order.resize(shapes.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return bestOf(a) < bestOf(b); });
  runs.clear();
  for (size_t i = 0; i < std::min(order.size(), kGridsSearchedFully); ++i) {
    for (size_t k = kStartsPerGrid; k < std::min(starts.size(), kMostStarts); ++k)
      runs.push_back({order[i], starts[k]});
  }
  // On smooth pictures confidence says little; growth by the cheapest seams does better there.
  for (size_t i = 0; i < std::min(order.size(), kGridsRefined); ++i) {
    for (size_t k = 0; k < std::min(starts.size(), kStartsPerGrid); ++k)
      runs.push_back({order[i], starts[k], Growth::kCheapest});
  }
  GrowRuns(set, shapes, runs, deadline, perShape);
  return perShape;
}

// The arrangements from merged blocks of the best grids and of `alsoMerged` (a place in `order`).
std::vector<Candidate> MergedCandidates(FrameGrowth& frames, std::span<const GridShape> shapes,
                                        std::span<const size_t> order, size_t alsoMerged,
                                        std::chrono::steady_clock::time_point deadline) {
  std::vector<Candidate> merged;
  for (size_t i = 0; i < order.size(); ++i) {
    if ((i >= kGridsMerged && i != alsoMerged) || std::chrono::steady_clock::now() >= deadline)
      continue;
    if (std::optional<Arrangement> a = MergeInFrame(frames, shapes[order[i]], deadline))
      merged.push_back({ComparableCost(frames.Set(), *a), std::move(*a)});
  }
  return merged;
}

// In the order they are refined: the best arrangement of each of the best few grids and of
// `alsoRefined` (a grid whose greedy runs went astray can still win once refined), the merged
// ones, then every other, cheapest first.
std::vector<Candidate> RefinementOrder(std::vector<std::vector<Candidate>> perShape,
                                       std::span<const size_t> order, size_t alsoRefined,
                                       std::vector<Candidate> merged) {
  std::vector<Candidate> all;
  for (size_t i = 0; i < order.size(); ++i) {
    auto& list = perShape[order[i]];
    std::stable_sort(list.begin(), list.end(), Cheaper);
    if ((i < kGridsRefined || i == alsoRefined) && !list.empty()) {
      all.push_back(std::move(list.front()));
      list.erase(list.begin());
    }
  }
  for (auto& c : merged) all.push_back(std::move(c));
  std::vector<Candidate> rest;
  for (auto& list : perShape) {
    for (auto& c : list) rest.push_back(std::move(c));
  }
  std::stable_sort(rest.begin(), rest.end(), Cheaper);
  for (auto& c : rest) all.push_back(std::move(c));
  return all;
}

}  // namespace

std::optional<Arrangement> SolveTileSet(const TileSet& set,
                                        std::chrono::steady_clock::time_point deadline) {
  const std::vector<GridShape> shapes = GridShapesFor(set);
  if (shapes.empty()) return std::nullopt;
  if (std::optional<Arrangement> plain = GridOfBestBuddies(set, shapes)) {
    CutRingsAtTheirEdges(set, *plain);
    return plain;
  }
  std::vector<size_t> order;
  std::vector<std::vector<Candidate>> perShape = GreedyCandidates(set, shapes, deadline, order);
  // The best grid within 4:1 is merged and refined as well: its greedy runs go astray more often
  // than a strip's, and left unrefined a strip of its tiles won 2 of 576 puzzles of 3 x 4 to 6 x 8
  // on the tuning photos whose own grid, refined, cost less. A merged arrangement is refined
  // whatever its cost before: it is often far from its best until its blocks have been moved.
  const size_t bestWithin = static_cast<size_t>(
      std::find_if(order.begin(), order.end(),
                   [&](size_t s) { return LongerThanFourToOne(set, shapes[s]) == 0; }) -
      order.begin());
  FrameGrowth frames(set);
  std::vector<Candidate> merged = MergedCandidates(frames, shapes, order, bestWithin, deadline);
  const size_t mostRefined = kArrangementsRefined + merged.size();
  std::vector<Candidate> all =
      RefinementOrder(std::move(perShape), order, bestWithin, std::move(merged));
  std::vector<Candidate> refined = RefineAndMergeAgain(frames, all, mostRefined, deadline);
  Arrangement best =
      std::move(std::min_element(refined.begin(), refined.end(), Cheaper)->arrangement);
  CutRingsAtTheirEdges(set, best);
  return best;
}

}  // namespace tilvex
