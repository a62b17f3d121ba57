#include "assembly/edges.h"

#include <array>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/two_cores.h"
#include "tiles/tile_store.h"

namespace tilvex {

namespace {

// Starting a thread and waiting for it costs about as much as reading the side pixels of 80,000
// rows (measured with tilvex-assembly-bench on one core against two); only beyond that does the
// second core gain.
constexpr int64_t kRowsWorthASecondCore = 96 * 1024;

// Candidates summed side by side. One chain of float(double + distance) waits on each addition
// before the next can start; eight of them, two to a register, keep the core busy.
constexpr size_t kLanes = 8;

#if defined(__SSE2__)
struct LanePairs {
  __m128d low, high;
};

// The squared distances of the low three bytes of `a` and of the four values of `b`, exact in
// integers (at most 3 x 255^2), as doubles: lanes 0 and 1, then 2 and 3.
inline LanePairs SquaredDistances(__m128i a, __m128i b) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i lowBytes = _mm_set1_epi32(0xFFFFFF);
  a = _mm_and_si128(a, lowBytes);
  b = _mm_and_si128(b, lowBytes);
  const __m128i a16 = _mm_unpacklo_epi8(a, zero);  // a is the same in every lane
  const __m128i dLow = _mm_sub_epi16(a16, _mm_unpacklo_epi8(b, zero));
  const __m128i dHigh = _mm_sub_epi16(a16, _mm_unpackhi_epi8(b, zero));
  // Per lane, two sums of two squares; added, then the lanes' totals moved to the low half.
  auto totals = [](__m128i d) {
    const __m128i squares = _mm_madd_epi16(d, d);
    const __m128i sums =
        _mm_add_epi32(squares, _mm_shuffle_epi32(squares, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtepi32_pd(_mm_shuffle_epi32(sums, _MM_SHUFFLE(3, 1, 2, 0)));
  };
  return {totals(dLow), totals(dHigh)};
}

// sum = float(double(sum) + sqrt(squared)), lane by lane; the sums are kept as doubles that are
// always floats.
inline __m128d AddDistances(__m128d sums, __m128d squared) {
  return _mm_cvtps_pd(_mm_cvtpd_ps(_mm_add_pd(sums, _mm_sqrt_pd(squared))));
}
#endif

// Sums of up to kLanes candidates over the placed edges, pruned against `bound` as ScoreBelow
// prunes: a lane whose partial score reaches the bound can no longer win.
class LaneSums {
 public:
  LaneSums(std::span<const CandidateEdges> group, float pairs, std::optional<float> bound)
      : m_group(group), m_pairs(pairs), m_bound(bound) {
    for (size_t j = 0; j < kLanes; ++j) m_alive[j] = j < group.size();
  }

  void Add(std::span<const uint32_t> placed, bool second) {
    constexpr size_t kCheckEvery = 32;
    std::array<const uint32_t*, kLanes> lane{};
    for (size_t j = 0; j < kLanes; ++j) {
      // Missing lanes repeat the first candidate; they are never alive.
      const CandidateEdges& c = m_group[j < m_group.size() ? j : 0];
      lane[j] = (second ? c.second : c.first).data();
    }
    for (size_t start = 0; start < placed.size() && AnyAlive(); start += kCheckEvery) {
      const size_t end = std::min(placed.size(), start + kCheckEvery);
      AddRange(placed, lane, start, end);
      if (!m_bound) continue;
      for (size_t j = 0; j < kLanes; ++j) {
        if (m_sum[j] / m_pairs >= *m_bound) m_alive[j] = false;
      }
    }
  }

  // The lane's score, or nothing when it cannot beat the bound.
  std::optional<float> Score(size_t j) const {
    if (!m_alive[j]) return std::nullopt;
    const float score = m_sum[j] / m_pairs;
    if (m_bound && score >= *m_bound) return std::nullopt;
    return score;
  }

 private:
  bool AnyAlive() const { return std::find(m_alive.begin(), m_alive.end(), true) != m_alive.end(); }

  void AddRange(std::span<const uint32_t> placed, const std::array<const uint32_t*, kLanes>& lane,
                size_t start, size_t end) {
#if defined(__SSE2__)
    // A plain array: std::array would drop the vector type's alignment attributes.
    __m128d sums[kLanes / 2];
    for (size_t k = 0; k < kLanes / 2; ++k) sums[k] = _mm_set_pd(m_sum[2 * k + 1], m_sum[2 * k]);
    for (size_t i = start; i < end; ++i) {
      const __m128i a = _mm_set1_epi32(static_cast<int>(placed[i]));
      auto lanes = [&](size_t j) {
        return _mm_set_epi32(static_cast<int>(lane[j + 3][i]), static_cast<int>(lane[j + 2][i]),
                             static_cast<int>(lane[j + 1][i]), static_cast<int>(lane[j][i]));
      };
      const auto [d01, d23] = SquaredDistances(a, lanes(0));
      const auto [d45, d67] = SquaredDistances(a, lanes(4));
      sums[0] = AddDistances(sums[0], d01);
      sums[1] = AddDistances(sums[1], d23);
      sums[2] = AddDistances(sums[2], d45);
      sums[3] = AddDistances(sums[3], d67);
    }
    for (size_t k = 0; k < kLanes / 2; ++k) {
      std::array<double, 2> pair;
      _mm_storeu_pd(pair.data(), sums[k]);
      m_sum[2 * k] = static_cast<float>(pair[0]);
      m_sum[2 * k + 1] = static_cast<float>(pair[1]);
    }
#else
    for (size_t j = 0; j < kLanes; ++j) {
      AddEdgeDistance(m_sum[j], placed.subspan(start, end - start),
                      std::span(lane[j] + start, end - start));
    }
#endif
  }

  std::span<const CandidateEdges> m_group;
  float m_pairs;
  std::optional<float> m_bound;
  std::array<float, kLanes> m_sum{};
  std::array<bool, kLanes> m_alive{};
};

}  // namespace

int32_t BestCandidate(std::span<const uint32_t> first, std::span<const uint32_t> second,
                      std::span<const CandidateEdges> candidates, float pairs) {
  int32_t best = -1;
  std::optional<float> bestScore;
  for (size_t g = 0; g < candidates.size(); g += kLanes) {
    const auto group = candidates.subspan(g, std::min(kLanes, candidates.size() - g));
    LaneSums sums(group, pairs, bestScore);
    sums.Add(first, false);
    if (!second.empty()) sums.Add(second, true);
    // In order: a lane pruned against the group's bound ends no lower than the best since.
    for (size_t j = 0; j < group.size(); ++j) {
      const std::optional<float> score = sums.Score(j);
      if (score && (!bestScore || *score < *bestScore)) {
        best = group[j].index;
        bestScore = score;
      }
    }
  }
  return best;
}

TileEdges EdgesOf(const TileImage& image) {
  TileEdges edges;
  if (!image.IsValid()) return edges;
  const int32_t w = image.Width();
  const int32_t h = image.Height();
  edges.top.resize(static_cast<size_t>(w));
  edges.bottom.resize(static_cast<size_t>(w));
  edges.left.resize(static_cast<size_t>(h));
  edges.right.resize(static_cast<size_t>(h));
  const int bytes = image.ColorBits() / 8;
  if (bytes == 3 || bytes == 4) {
    // True colour, the usual case: straight from the rows, blue, green, red (and alpha).
    auto value = [bytes](const uint8_t* p) {
      uint32_t v = p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16);
      return bytes == 4 ? v | (uint32_t{p[3]} << 24) : v;
    };
    const uint8_t* top = image.RowAddress(0);
    const uint8_t* bottom = image.RowAddress(h - 1);
    for (int32_t x = 0; x < w; ++x) {
      edges.top[static_cast<size_t>(x)] = value(top + x * bytes);
      edges.bottom[static_cast<size_t>(x)] = value(bottom + x * bytes);
    }
    for (int32_t y = 0; y < h; ++y) {
      const uint8_t* row = image.RowAddress(y);
      edges.left[static_cast<size_t>(y)] = value(row);
      edges.right[static_cast<size_t>(y)] = value(row + (w - 1) * bytes);
    }
    return edges;
  }
  for (int32_t x = 0; x < w; ++x) {
    edges.top[static_cast<size_t>(x)] = image.PixelValue(x, 0);
    edges.bottom[static_cast<size_t>(x)] = image.PixelValue(x, h - 1);
  }
  for (int32_t y = 0; y < h; ++y) {
    edges.left[static_cast<size_t>(y)] = image.PixelValue(0, y);
    edges.right[static_cast<size_t>(y)] = image.PixelValue(w - 1, y);
  }
  return edges;
}

std::vector<TileEdges> EdgesOfStrip() {
  std::vector<TileEdges> edges(static_cast<size_t>(g_tileCount));
  // The side columns are read a pixel per row: a cache line per pixel, worth a second core
  // once the images are large.
  int64_t rows = 0;
  for (int32_t i = 0; i < g_tileCount; ++i) rows += g_tiles[static_cast<size_t>(i)].Height();
  SplitOverTwoCores(g_tileCount, rows >= kRowsWorthASecondCore,
                    [&edges](int32_t begin, int32_t end) {
                      for (int32_t i = begin; i < end; ++i)
                        edges[static_cast<size_t>(i)] = EdgesOf(g_tiles[static_cast<size_t>(i)]);
                    });
  return edges;
}

}  // namespace tilvex
