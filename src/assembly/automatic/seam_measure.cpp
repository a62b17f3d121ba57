#include "assembly/automatic/seam_measure.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "platform/two_cores.h"

namespace tilvex {

namespace {

// Added to the diagonal of each border's gradient covariance: flat or blocky JPEG borders have
// almost no spread, and a Mahalanobis distance against nearly nothing would judge every seam
// along them as impossible.
constexpr double kGradientVarianceFloor = 2.0;

// Least medians of the two terms per seam pixel (Mahalanobis units, and levels summed over three
// channels and both directions); photographs give from about 40 and 20 up to thousands and 450.
constexpr float kGradientMedianFloor = 30;
constexpr float kPredictionMedianFloor = 15;

// Pages whose outer lines average less than this luma are measured by the gradient one line in.
// JPEG's error is largest on a block's outer line, and on a dark page it is most of what that line
// holds, so the two lines inside it give the truer gradient; on a bright one the outer lines,
// nearer the seam, do better. On the tuning photos' core grids (direct / neighbour / perfect) any
// limit from 25 to 60 gave 98.2 / 98.6 / 94.1 % against 97.9 / 98.5 / 93.8 without: the dark and
// night looks' direct from 92.0 and 93.8 to 94.3 and 96.9 %, the rest unchanged. At 100 the gain
// was gone; the inner gradient on every page lost 0.6 points of direct on photos of no look, and
// the mean of the two gradients on dark pages gained nothing.
constexpr double kDarkPageLuma = 40;

// Sides longer than this many pixels are compared at this many evenly spaced samples, so that
// pages of huge tiles are measured in bounded time.
constexpr size_t kMostSamples = 512;

// Weight of the two colour differences against brightness. JPEG keeps colour at half resolution
// and quantises it more coarsely, so across a seam it says less; on the tuning photos half weight
// beat full weight and a quarter (core grids, direct 97.1 and 96.9 against 97.3 %).
constexpr float kColourWeight = 0.5f;

// Luma and the blue and red differences (BT.601) of a 24- or 32-bit pixel, the differences at
// kColourWeight.
std::array<float, 3> Channels(const uint8_t* p) {
  const float r = p[2], g = p[1], b = p[0];
  const float y = 0.299f * r + 0.587f * g + 0.114f * b;
  return {y, kColourWeight * 0.564f * (b - y), kColourWeight * 0.713f * (r - y)};
}

// Each value the mean of itself and its neighbours along the side: the noise JPEG leaves along a
// block's edge averages out, while an edge crossing the seam stays where it is to a pixel. `copy`
// is scratch room.
void SmoothAlong(float* line, size_t length, std::vector<float>& copy) {
  if (length < 2) return;
  copy.assign(line, line + 3 * length);
  for (size_t c = 0; c < 3; ++c) {
    const float* in = copy.data() + c * length;
    float* out = line + c * length;
    out[0] = (in[0] + in[1]) / 2;
    for (size_t i = 1; i + 1 < length; ++i) out[i] = (in[i - 1] + in[i] + in[i + 1]) / 3;
    out[length - 1] = (in[length - 2] + in[length - 1]) / 2;
  }
}

// One kind of side (say every tile's right side) of every tile, as the seam measure reads it, in
// one block of memory: per side its outer line and its gradient, each 3 x its samples.
class Sides {
 public:
  struct Side {
    size_t fullLength = 0;  // in pixels
    size_t length = 0;      // in samples
    size_t offset = 0;      // of its outer line in `values`; the gradient follows
    std::array<float, 3> mean{};
    // The inverse of the regularised covariance: xx, yy, zz, xy, xz, yz.
    std::array<float, 6> inverse{};
  };

  // Each tile's `which` side, its gradient from the outer two lines or with `inward` from the
  // inner two, on two cores where `twoCores` says it pays. Keeps the memory of the sides before.
  void Fill(std::span<const BorderStrips> tiles, BorderStrips::Side which, bool inward,
            bool twoCores) {
    Lay(tiles, which);
    SplitOverTwoCores(
        static_cast<int32_t>(tiles.size()), twoCores, [&](int32_t begin, int32_t end) {
          std::vector<float> scratch;
          for (auto k = static_cast<size_t>(begin); k < static_cast<size_t>(end); ++k) {
            if (m_sides[k].length > 0) Compute(tiles[k], which, inward, m_sides[k], scratch);
          }
        });
  }

  // One tile's side alone, as Fill would make it.
  void FillOne(const BorderStrips& tile, BorderStrips::Side which, bool inward) {
    Lay(std::span(&tile, 1), which);
    if (m_sides[0].length > 0) Compute(tile, which, inward, m_sides[0], m_scratch);
  }

  const Side& operator[](size_t k) const { return m_sides[k]; }
  const float* Outer(const Side& side) const { return m_values.data() + side.offset; }
  const float* Gradient(const Side& side) const { return Outer(side) + 3 * side.length; }

 private:
  // Long sides are sampled evenly: sides of one length are sampled alike, so they stay comparable.
  static size_t Step(size_t fullLength) {
    return std::max<size_t>(1, (fullLength + kMostSamples - 1) / kMostSamples);
  }

  // Each side's place in one block of memory.
  void Lay(std::span<const BorderStrips> tiles, BorderStrips::Side which) {
    m_sides.clear();
    size_t total = 0;
    for (const BorderStrips& t : tiles) {
      Side side;
      if (!t.empty()) {
        side.fullLength = t.Length(which);
        side.length = (side.fullLength + Step(side.fullLength) - 1) / Step(side.fullLength);
      }
      side.offset = total;
      total += 6 * side.length;
      m_sides.push_back(side);
    }
    m_values.resize(total);
  }

  void Compute(const BorderStrips& t, BorderStrips::Side which, bool inward, Side& side,
               std::vector<float>& scratch) {
    const size_t length = side.length, step = Step(side.fullLength);
    float* outer = m_values.data() + side.offset;
    float* gradient = outer + 3 * length;
    const BorderStrips::Line lines[3] = {t.LineOf(which, 0), t.LineOf(which, 1),
                                         t.LineOf(which, 2)};
    for (size_t i = 0; i < length; ++i) {
      const size_t from = i * step;
      const std::array<float, 3> o = Channels(lines[0][from]);
      const std::array<float, 3> in = Channels(lines[1][from]);
      const std::array<float, 3> next = Channels(lines[2][from]);
      for (size_t c = 0; c < 3; ++c) {
        outer[c * length + i] = o[c];
        gradient[c * length + i] = inward ? in[c] - next[c] : o[c] - in[c];
      }
    }
    SmoothAlong(outer, length, scratch);
    SmoothAlong(gradient, length, scratch);
    std::array<double, 3> mean{};
    for (size_t c = 0; c < 3; ++c) {
      for (size_t i = 0; i < length; ++i) mean[c] += gradient[c * length + i];
      mean[c] /= static_cast<double>(length);
      side.mean[c] = static_cast<float>(mean[c]);
    }
    std::array<std::array<double, 3>, 3> cov{};
    for (size_t i = 0; i < length; ++i) {
      std::array<double, 3> d{};
      for (size_t c = 0; c < 3; ++c) d[c] = gradient[c * length + i] - mean[c];
      for (size_t r = 0; r < 3; ++r) {
        for (size_t c = 0; c < 3; ++c) cov[r][c] += d[r] * d[c];
      }
    }
    for (size_t r = 0; r < 3; ++r) {
      for (size_t c = 0; c < 3; ++c) cov[r][c] /= static_cast<double>(length);
      cov[r][r] += kGradientVarianceFloor;
    }
    // Symmetric 3 x 3 inverse by cofactors; the floor keeps it well away from singular.
    const double a = cov[0][0], b = cov[0][1], c = cov[0][2], d = cov[1][1], e = cov[1][2],
                 f = cov[2][2];
    const double A = d * f - e * e, B = c * e - b * f, C = b * e - c * d;
    const double det = a * A + b * B + c * C;
    side.inverse = {static_cast<float>(A / det),
                    static_cast<float>((a * f - c * c) / det),
                    static_cast<float>((a * d - b * b) / det),
                    static_cast<float>(B / det),
                    static_cast<float>(C / det),
                    static_cast<float>((b * c - a * e) / det)};
  }

  std::vector<Side> m_sides;
  std::vector<float> m_values;
  std::vector<float> m_scratch;
};

struct SeamTerms {
  float gradient = 0;    // Mahalanobis, both directions, per pixel of the seam
  float prediction = 0;  // L1 prediction error, both directions, per pixel of the seam
};

// Eight samples at a time, in vectors the compiler maps onto whatever the processor has. Each of
// four lanes sums the samples of its place in every group of four, in order, and the lanes are
// summed last: the very float operations of a four-lane loop, whatever the processor. No vector is
// passed or returned by value: without AVX that would change how it is passed.
using Floats8 = float __attribute__((vector_size(32)));
using Floats4 = float __attribute__((vector_size(16)));
using Bits8 = uint32_t __attribute__((vector_size(32)));

// `from` is the side of the first tile (right or bottom), `to` the facing side of the second.
// Inlined into a build for AVX2 and one for any x86-64 below, one of which Measure picks.
[[gnu::always_inline]] inline SeamTerms MeasureInLanes(const Sides& fromSides,
                                                       const Sides::Side& from,
                                                       const Sides& toSides,
                                                       const Sides::Side& to) {
  const size_t n = from.length;
  const float* fo = fromSides.Outer(from);
  const float* to_ = toSides.Outer(to);
  const float* fg = fromSides.Gradient(from);
  const float* tg = toSides.Gradient(to);
  const float* oa[3] = {fo, fo + n, fo + 2 * n};
  const float* ob[3] = {to_, to_ + n, to_ + 2 * n};
  const float* ga[3] = {fg, fg + n, fg + 2 * n};
  const float* gb[3] = {tg, tg + n, tg + 2 * n};
  const auto& ma = from.mean;
  const auto& mb = to.mean;
  const auto& ia = from.inverse;
  const auto& ib = to.inverse;
  const auto load = [](auto& v, const float* line, size_t i) __attribute__((always_inline)) {
    std::memcpy(&v, line + i, sizeof v);
  };
  // fabs, for one sample or eight: the sign bit cleared.
  const auto clearSign = [](auto& v) __attribute__((always_inline)) {
    if constexpr (std::is_same_v<std::remove_reference_t<decltype(v)>, float>) {
      v = std::fabs(v);
    } else {
      v = reinterpret_cast<Floats8>(reinterpret_cast<Bits8>(v) & 0x7fffffffu);
    }
  };
  // The two Mahalanobis terms and the two prediction errors of sample i, alone (T = float) or
  // with the seven after it (Floats8).
  const auto terms = [&]<typename T>(size_t i, std::array<T, 4> & out)
      __attribute__((always_inline)) {
    T a0, a1, a2, b0, b1, b2;
    load(a0, oa[0], i), load(a1, oa[1], i), load(a2, oa[2], i);
    load(b0, ob[0], i), load(b1, ob[1], i), load(b2, ob[2], i);
    // The step across the seam, seen leaving the first tile.
    const T x0 = b0 - a0, x1 = b1 - a1, x2 = b2 - a2;
    const T d0 = x0 - ma[0], d1 = x1 - ma[1], d2 = x2 - ma[2];
    // Leaving the second tile the step is -x; its border gradients point the other way too.
    const T e0 = x0 + mb[0], e1 = x1 + mb[1], e2 = x2 + mb[2];
    out[0] = ia[0] * d0 * d0 + ia[1] * d1 * d1 + ia[2] * d2 * d2 +
             2 * (ia[3] * d0 * d1 + ia[4] * d0 * d2 + ia[5] * d1 * d2);
    out[1] = ib[0] * e0 * e0 + ib[1] * e1 * e1 + ib[2] * e2 * e2 +
             2 * (ib[3] * e0 * e1 + ib[4] * e0 * e2 + ib[5] * e1 * e2);
    T g0, g1, g2, h0, h1, h2;
    load(g0, ga[0], i), load(g1, ga[1], i), load(g2, ga[2], i);
    load(h0, gb[0], i), load(h1, gb[1], i), load(h2, gb[2], i);
    T p0 = x0 - g0, p1 = x1 - g1, p2 = x2 - g2;
    T q0 = x0 + h0, q1 = x1 + h1, q2 = x2 + h2;
    clearSign(p0), clearSign(p1), clearSign(p2);
    clearSign(q0), clearSign(q1), clearSign(q2);
    out[2] = p0 + p1 + p2;
    out[3] = q0 + q1 + q2;
  };
  Floats4 mahalanobis = {}, prediction = {};
  size_t i = 0;
  std::array<Floats8, 4> eight;
  for (; i + 8 <= n; i += 8) {
    terms(i, eight);
    mahalanobis += __builtin_shufflevector(eight[0], eight[0], 0, 1, 2, 3);
    mahalanobis += __builtin_shufflevector(eight[1], eight[1], 0, 1, 2, 3);
    mahalanobis += __builtin_shufflevector(eight[0], eight[0], 4, 5, 6, 7);
    mahalanobis += __builtin_shufflevector(eight[1], eight[1], 4, 5, 6, 7);
    prediction += __builtin_shufflevector(eight[2], eight[2], 0, 1, 2, 3);
    prediction += __builtin_shufflevector(eight[3], eight[3], 0, 1, 2, 3);
    prediction += __builtin_shufflevector(eight[2], eight[2], 4, 5, 6, 7);
    prediction += __builtin_shufflevector(eight[3], eight[3], 4, 5, 6, 7);
  }
  // The rest one by one: in their lanes up to the last whole group of four, then in the first.
  const size_t whole = n / 4 * 4;
  std::array<float, 4> one;
  for (; i < n; ++i) {
    terms(i, one);
    const size_t lane = i < whole ? i % 4 : 0;
    mahalanobis[lane] += one[0];
    mahalanobis[lane] += one[1];
    prediction[lane] += one[2];
    prediction[lane] += one[3];
  }
  float sums[2] = {};
  for (size_t lane = 0; lane < 4; ++lane) {
    sums[0] += mahalanobis[lane];
    sums[1] += prediction[lane];
  }
  const auto length = static_cast<float>(n);
  return {sums[0] / length, sums[1] / length};
}

[[gnu::target("avx2")]] SeamTerms MeasureWithAvx2(const Sides& fromSides, const Sides::Side& from,
                                                  const Sides& toSides, const Sides::Side& to) {
  return MeasureInLanes(fromSides, from, toSides, to);
}

SeamTerms MeasureWithoutAvx2(const Sides& fromSides, const Sides::Side& from, const Sides& toSides,
                             const Sides::Side& to) {
  return MeasureInLanes(fromSides, from, toSides, to);
}

// The build for the processor, chosen on the first call: on 100 tiles of 256 px, AVX2 took the
// pairs from 5.0 to 3.2 ms on two cores, on 100 of 64 px from 1.6 to 1.1 ms. (Chosen here rather
// than by the loader, whose choice runs before a sanitizer's runtime is ready.)
SeamTerms Measure(const Sides& fromSides, const Sides::Side& from, const Sides& toSides,
                  const Sides::Side& to) {
  static const bool avx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return avx2 ? MeasureWithAvx2(fromSides, from, toSides, to)
              : MeasureWithoutAvx2(fromSides, from, toSides, to);
}

// Whether measuring every pair of sides pays for a thread: about 0.2 us per pair of 64 samples on
// one core here, against about 0.1 ms to start a thread.
bool WorthASecondCore(std::span<const BorderStrips> tiles) {
  constexpr size_t kLeastPairSamples = size_t{1} << 17;
  size_t samples = 0;
  for (const BorderStrips& t : tiles) {
    if (!t.empty()) samples += std::min<size_t>(t.Length(BorderStrips::kLeft), kMostSamples);
  }
  return tiles.size() * samples >= kLeastPairSamples;
}

// The median (the value of rank count / 2) of the values value(k) of the k < count that `compared`
// keeps, but at least `floor`: on a page of nearly flat tiles (sky, a blank margin) the median is
// about nothing, and the faint traces of JPEG blocks would pass for strong seams. A float's bits,
// the sign bit flipped and a negative one's other bits too, order as its value does; a count by
// their top bits finds the range that holds the median, and only that range is gathered and
// partly sorted: on 100 tiles, the two medians over 19,800 pairs took 0.7 ms gathered whole.
template <typename Value, typename Compared>
float Median(size_t count, const Value& value, const Compared& compared, float floor) {
  constexpr int kShift = 19;  // 8192 ranges: the sign, the exponent and four bits of the mantissa
  const auto range = [](float v) {
    const auto bits = std::bit_cast<uint32_t>(v);
    return ((bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u) >> kShift;
  };
  std::array<uint32_t, (uint32_t{1} << (32 - kShift))> counts{};
  size_t total = 0;
  for (size_t k = 0; k < count; ++k) {
    if (compared(k)) ++counts[range(value(k))], ++total;
  }
  if (total == 0) return floor;
  size_t rank = total / 2, at = 0;
  while (rank >= counts[at]) rank -= counts[at++];
  std::vector<float> inRange;
  inRange.reserve(counts[at]);
  for (size_t k = 0; k < count; ++k) {
    if (compared(k) && range(value(k)) == at) inRange.push_back(value(k));
  }
  const auto middle = inRange.begin() + static_cast<std::ptrdiff_t>(rank);
  std::nth_element(inRange.begin(), middle, inRange.end());
  return std::max(*middle, floor);
}

float Luma(const uint8_t* p) { return Channels(p)[0]; }

// The mean luma of every tile's outer lines.
double MeanBorderLuma(std::span<const BorderStrips> tiles) {
  double sum = 0, count = 0;
  for (const BorderStrips& t : tiles) {
    if (t.empty()) continue;
    const auto uw = t.Length(BorderStrips::kTop);
    const auto uh = t.Length(BorderStrips::kLeft);
    const BorderStrips::Line left = t.LineOf(BorderStrips::kLeft, 0);
    const BorderStrips::Line right = t.LineOf(BorderStrips::kRight, 0);
    const BorderStrips::Line top = t.LineOf(BorderStrips::kTop, 0);
    const BorderStrips::Line bottom = t.LineOf(BorderStrips::kBottom, 0);
    for (size_t i = 0; i < uh; ++i) sum += Luma(left[i]) + Luma(right[i]);
    for (size_t i = 0; i < uw; ++i) sum += Luma(top[i]) + Luma(bottom[i]);
    count += 2 * static_cast<double>(uw + uh);
  }
  return count > 0 ? sum / count : 0;
}

}  // namespace

BorderStrips::BorderStrips(const TileImage& image) {
  if (!image.IsValid()) return;
  const TileImage* source = &image;
  if (image.ColorBits() != 24 && image.ColorBits() != 32) {
    auto converted = std::make_shared<TileImage>(image);
    converted->ConvertToTrueColor(24);
    if (!converted->IsValid()) return;
    m_converted = std::move(converted);
    source = m_converted.get();
  }
  m_width = source->Width();
  m_height = source->Height();
  m_top = source->RowAddress(0);
  m_down = m_height > 1 ? source->RowAddress(1) - source->RowAddress(0) : 0;
  m_pixelBytes = source->ColorBits() / 8;
}

BorderStrips::Line BorderStrips::LineOf(Side side, int depth) const {
  const bool across = side == kLeft || side == kRight;
  const int32_t extent = across ? m_width : m_height;
  const int32_t in = std::min(depth, extent - 1);
  if (across) {
    const int32_t x = side == kLeft ? in : m_width - 1 - in;
    return {m_top + x * m_pixelBytes, m_down};
  }
  const int32_t y = side == kTop ? in : m_height - 1 - in;
  return {m_top + y * m_down, m_pixelBytes};
}

SeamTable MeasureSeams(std::span<const BorderStrips> tiles) {
  const size_t n = tiles.size();
  const bool inward = MeanBorderLuma(tiles) < kDarkPageLuma;
  SeamTable table;
  table.count = static_cast<int32_t>(n);
  // The gradient terms go where the seams will, the prediction terms beside them; -1 marks a pair
  // not compared (the terms are never negative).
  std::vector<float>* gradients[2] = {&table.right, &table.below};
  std::vector<float> predictions(2 * n * n, -1);
  const BorderStrips::Side fromSide[2] = {BorderStrips::kRight, BorderStrips::kBottom};
  const BorderStrips::Side toSide[2] = {BorderStrips::kLeft, BorderStrips::kTop};
  const bool twoCores = WorthASecondCore(tiles);
  // Every tile's facing side is kept; each tile's own side is made as its row of pairs comes.
  Sides to;
  for (size_t relation = 0; relation < 2; ++relation) {
    to.Fill(tiles, toSide[relation], inward, twoCores);
    std::vector<float>& gradient = *gradients[relation];
    gradient.assign(n * n, SeamTable::kNoSeam);
    float* prediction = predictions.data() + relation * n * n;
    // Each half of the tiles' rows of the two tables on a core of its own.
    SplitOverTwoCores(static_cast<int32_t>(n), twoCores, [&](int32_t begin, int32_t end) {
      Sides from;
      for (auto a = static_cast<size_t>(begin); a < static_cast<size_t>(end); ++a) {
        from.FillOne(tiles[a], fromSide[relation], inward);
        const Sides::Side& sa = from[0];
        if (sa.length == 0) continue;
        for (size_t b = 0; b < n; ++b) {
          const Sides::Side& sb = to[b];
          if (a == b || sb.fullLength != sa.fullLength) continue;
          const SeamTerms t = Measure(from, sa, to, sb);
          gradient[a * n + b] = t.gradient;
          prediction[a * n + b] = t.prediction;
        }
      }
    });
  }
  // Each term's median over the pairs compared, both relations' tables one after the other.
  const size_t cells = n * n;
  const auto compared = [&](size_t k) { return predictions[k] >= 0; };
  const auto gradientOf = [&](size_t k) {
    return k < cells ? table.right[k] : table.below[k - cells];
  };
  const auto predictionOf = [&](size_t k) { return predictions[k]; };
  const float gradientScale = 1 / Median(2 * cells, gradientOf, compared, kGradientMedianFloor);
  const float predictionScale =
      1 / Median(2 * cells, predictionOf, compared, kPredictionMedianFloor);
  for (size_t relation = 0; relation < 2; ++relation) {
    std::vector<float>& out = *gradients[relation];
    const float* prediction = predictions.data() + relation * n * n;
    for (size_t k = 0; k < n * n; ++k) {
      if (prediction[k] < 0) continue;
      out[k] = out[k] * gradientScale + prediction[k] * predictionScale;
    }
  }
  return table;
}

double SeamContrast(const BorderStrips& a, const BorderStrips& b, bool below) {
  const BorderStrips::Side sa = below ? BorderStrips::kBottom : BorderStrips::kRight;
  const BorderStrips::Side sb = below ? BorderStrips::kTop : BorderStrips::kLeft;
  if (a.empty() || b.empty() || a.Length(sa) != b.Length(sb) || a.Length(sa) == 0)
    return std::numeric_limits<double>::infinity();
  const size_t length = a.Length(sa);
  // The four lines in the measure's channels, channel by channel, each pixel converted once.
  std::vector<float> lines(12 * length);
  const BorderStrips::Line bytes[4] = {a.LineOf(sa, 0), a.LineOf(sa, 1), b.LineOf(sb, 0),
                                       b.LineOf(sb, 1)};
  for (size_t k = 0; k < 4; ++k) {
    for (size_t i = 0; i < length; ++i) {
      const std::array<float, 3> p = Channels(bytes[k][i]);
      for (size_t c = 0; c < 3; ++c) lines[(3 * k + c) * length + i] = p[c];
    }
  }
  const auto line = [&](size_t k, size_t c) { return lines.data() + (3 * k + c) * length; };
  double across = 0, inside = 0;
  for (size_t c = 0; c < 3; ++c) {
    const float *a0 = line(0, c), *a1 = line(1, c), *b0 = line(2, c), *b1 = line(3, c);
    for (size_t i = 0; i < length; ++i) {
      across += std::fabs(a0[i] - b0[i]);
      inside += (std::fabs(a0[i] - a1[i]) + std::fabs(b0[i] - b1[i])) / 2;
    }
  }
  const auto n = static_cast<double>(3 * length);
  return (across / n) / (inside / n + 1);
}

}  // namespace tilvex
