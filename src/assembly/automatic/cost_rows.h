// Rows of costs, one per tile, as growth keeps them for each empty place: added to and searched
// for their lowest four at a time where the processor allows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tilvex {

// to[u] += row[u] for every u; the two are of one size.
inline void AddRow(std::span<float> to, std::span<const float> row) {
  const size_t n = to.size();
  size_t u = 0;
#if defined(__SSE2__)
  for (; u + 4 <= n; u += 4)
    _mm_storeu_ps(&to[u], _mm_add_ps(_mm_loadu_ps(&to[u]), _mm_loadu_ps(&row[u])));
#endif
  for (; u < n; ++u) to[u] += row[u];
}

// The two lowest costs, equal ones counted apart; infinity where there are fewer. No cost may be
// NaN.
inline std::pair<float, float> LowestTwo(std::span<const float> costs) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  float lowest = kInf, next = kInf;
  const auto take = [&](float c) {
    if (c < lowest) {
      next = lowest;
      lowest = c;
    } else if (c < next) {
      next = c;
    }
  };
  size_t t = 0;
#if defined(__SSE2__)
  // Four lanes, each with its own two lowest; the whole row's two are among those eight.
  __m128 low = _mm_set1_ps(kInf), second = low;
  for (; t + 4 <= costs.size(); t += 4) {
    const __m128 c = _mm_loadu_ps(&costs[t]);
    second = _mm_min_ps(second, _mm_max_ps(low, c));
    low = _mm_min_ps(low, c);
  }
  alignas(16) float lanes[8];
  _mm_store_ps(lanes, low);
  _mm_store_ps(lanes + 4, second);
  for (float c : lanes) take(c);
#endif
  for (; t < costs.size(); ++t) take(costs[t]);
  return {lowest, next};
}

// The first index from `from` on whose cost is `value`, or -1.
inline int32_t FirstAt(std::span<const float> costs, int32_t from, float value) {
  auto t = static_cast<size_t>(from);
#if defined(__SSE2__)
  const __m128 v = _mm_set1_ps(value);
  for (; t + 4 <= costs.size(); t += 4) {
    if (const int mask = _mm_movemask_ps(_mm_cmpeq_ps(_mm_loadu_ps(&costs[t]), v)))
      return static_cast<int32_t>(t) + __builtin_ctz(static_cast<unsigned>(mask));
  }
#endif
  for (; t < costs.size(); ++t) {
    if (costs[t] == value) return static_cast<int32_t>(t);
  }
  return -1;
}

}  // namespace tilvex
