#include "assembly/automatic/seam_measure.h"

#include <algorithm>
#include <array>
#include <cmath>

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
// block's edge averages out, while an edge crossing the seam stays where it is to a pixel.
void SmoothAlong(std::vector<float>& line, size_t length) {
  if (length < 2) return;
  const std::vector<float> copy = line;
  for (size_t c = 0; c < 3; ++c) {
    const float* in = copy.data() + c * length;
    float* out = line.data() + c * length;
    out[0] = (in[0] + in[1]) / 2;
    for (size_t i = 1; i + 1 < length; ++i) out[i] = (in[i - 1] + in[i] + in[i + 1]) / 3;
    out[length - 1] = (in[length - 2] + in[length - 1]) / 2;
  }
}

void Put(std::vector<float>& line, size_t length, size_t i, const std::array<float, 3>& rgb) {
  for (size_t c = 0; c < 3; ++c) line[c * length + i] = rgb[c];
}

// One side of a tile as the seam measure reads it.
struct Side {
  size_t fullLength = 0;        // in pixels
  size_t length = 0;            // in samples
  std::vector<float> outer;     // 3 x length
  std::vector<float> gradient;  // outer - inner, 3 x length
  std::array<float, 3> mean{};
  // The inverse of the regularised covariance: xx, yy, zz, xy, xz, yz.
  std::array<float, 6> inverse{};
};

// The side from its outer line and the two inside it; its gradient from the outer two, or with
// `inward` from the inner two.
Side SideOf(const std::vector<float>& outer, const std::vector<float>& inner,
            const std::vector<float>& nextInner, size_t fullLength, bool inward) {
  Side side;
  side.fullLength = fullLength;
  // Long sides are sampled evenly: sides of one length are sampled alike, so they stay comparable.
  const size_t step = std::max<size_t>(1, (fullLength + kMostSamples - 1) / kMostSamples);
  const size_t length = (fullLength + step - 1) / step;
  side.length = length;
  side.outer.resize(3 * length);
  side.gradient.resize(3 * length);
  for (size_t c = 0; c < 3; ++c) {
    for (size_t i = 0; i < length; ++i) {
      const size_t from = c * fullLength + i * step;
      side.outer[c * length + i] = outer[from];
      side.gradient[c * length + i] =
          inward ? inner[from] - nextInner[from] : outer[from] - inner[from];
    }
  }
  SmoothAlong(side.outer, length);
  SmoothAlong(side.gradient, length);
  std::array<double, 3> mean{};
  for (size_t c = 0; c < 3; ++c) {
    for (size_t i = 0; i < length; ++i) mean[c] += side.gradient[c * length + i];
    mean[c] /= static_cast<double>(length);
    side.mean[c] = static_cast<float>(mean[c]);
  }
  std::array<std::array<double, 3>, 3> cov{};
  for (size_t i = 0; i < length; ++i) {
    std::array<double, 3> d{};
    for (size_t c = 0; c < 3; ++c) d[c] = side.gradient[c * length + i] - mean[c];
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
  return side;
}

struct SeamTerms {
  float gradient = 0;    // Mahalanobis, both directions, per pixel of the seam
  float prediction = 0;  // L1 prediction error, both directions, per pixel of the seam
};

// `from` is the side of the first tile (right or bottom), `to` the facing side of the second.
SeamTerms Measure(const Side& from, const Side& to) {
  const size_t n = from.length;
  const float* oa[3] = {from.outer.data(), from.outer.data() + n, from.outer.data() + 2 * n};
  const float* ob[3] = {to.outer.data(), to.outer.data() + n, to.outer.data() + 2 * n};
  const float* ga[3] = {from.gradient.data(), from.gradient.data() + n,
                        from.gradient.data() + 2 * n};
  const float* gb[3] = {to.gradient.data(), to.gradient.data() + n, to.gradient.data() + 2 * n};
  const auto& ma = from.mean;
  const auto& mb = to.mean;
  const auto& ia = from.inverse;
  const auto& ib = to.inverse;
  float mahalanobis = 0;
  float prediction = 0;
#pragma omp simd reduction(+ : mahalanobis, prediction)
  for (size_t i = 0; i < n; ++i) {
    // The step across the seam, seen leaving the first tile.
    const float x0 = ob[0][i] - oa[0][i];
    const float x1 = ob[1][i] - oa[1][i];
    const float x2 = ob[2][i] - oa[2][i];
    const float d0 = x0 - ma[0], d1 = x1 - ma[1], d2 = x2 - ma[2];
    // Leaving the second tile the step is -x; its border gradients point the other way too.
    const float e0 = x0 + mb[0], e1 = x1 + mb[1], e2 = x2 + mb[2];
    mahalanobis += ia[0] * d0 * d0 + ia[1] * d1 * d1 + ia[2] * d2 * d2 +
                   2 * (ia[3] * d0 * d1 + ia[4] * d0 * d2 + ia[5] * d1 * d2);
    mahalanobis += ib[0] * e0 * e0 + ib[1] * e1 * e1 + ib[2] * e2 * e2 +
                   2 * (ib[3] * e0 * e1 + ib[4] * e0 * e2 + ib[5] * e1 * e2);
    prediction += std::fabs(x0 - ga[0][i]) + std::fabs(x1 - ga[1][i]) + std::fabs(x2 - ga[2][i]);
    prediction += std::fabs(x0 + gb[0][i]) + std::fabs(x1 + gb[1][i]) + std::fabs(x2 + gb[2][i]);
  }
  const auto length = static_cast<float>(n);
  return {mahalanobis / length, prediction / length};
}

// The median, but at least `floor`: on a page of nearly flat tiles (sky, a blank margin) the
// median is about nothing, and the faint traces of JPEG blocks would pass for strong seams.
float Median(std::vector<float> values, float floor) {
  if (values.empty()) return floor;
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return std::max(*middle, floor);
}

// The mean luma of every tile's outer lines.
double MeanBorderLuma(std::span<const BorderStrips> tiles) {
  double sum = 0, count = 0;
  for (const BorderStrips& t : tiles) {
    const auto uw = static_cast<size_t>(t.width);
    const auto uh = static_cast<size_t>(t.height);
    if (t.left0.empty()) continue;
    for (size_t i = 0; i < uh; ++i) sum += t.left0[i] + t.right0[i];
    for (size_t i = 0; i < uw; ++i) sum += t.top0[i] + t.bottom0[i];
    count += 2 * static_cast<double>(uw + uh);
  }
  return count > 0 ? sum / count : 0;
}

}  // namespace

BorderStrips BorderStripsOf(const TileImage& image) {
  BorderStrips strips;
  if (!image.IsValid()) return strips;
  const TileImage* source = &image;
  TileImage converted;
  if (image.ColorBits() != 24 && image.ColorBits() != 32) {
    converted = image;
    converted.ConvertToTrueColor(24);
    source = &converted;
  }
  const int32_t w = source->Width();
  const int32_t h = source->Height();
  const size_t bytes = source->ColorBits() / 8;
  const auto uw = static_cast<size_t>(w);
  const auto uh = static_cast<size_t>(h);
  strips.width = w;
  strips.height = h;
  for (auto* line : {&strips.left0, &strips.left1, &strips.left2, &strips.right0, &strips.right1,
                     &strips.right2})
    line->resize(3 * uh);
  for (auto* line : {&strips.top0, &strips.top1, &strips.top2, &strips.bottom0, &strips.bottom1,
                     &strips.bottom2})
    line->resize(3 * uw);
  // A tile one or two pixels across has too few inner lines: the last there is stands in.
  const size_t inner = w > 1 ? 1 : 0;
  const size_t nextInner = w > 2 ? 2 : inner;
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* row = source->RowAddress(y);
    const auto i = static_cast<size_t>(y);
    Put(strips.left0, uh, i, Channels(row));
    Put(strips.left1, uh, i, Channels(row + inner * bytes));
    Put(strips.right0, uh, i, Channels(row + (uw - 1) * bytes));
    Put(strips.right1, uh, i, Channels(row + (uw - 1 - inner) * bytes));
    Put(strips.left2, uh, i, Channels(row + nextInner * bytes));
    Put(strips.right2, uh, i, Channels(row + (uw - 1 - nextInner) * bytes));
  }
  const int32_t rowInner = h > 1 ? 1 : 0;
  const int32_t rowNextInner = h > 2 ? 2 : rowInner;
  const uint8_t* rows[6] = {source->RowAddress(0),
                            source->RowAddress(rowInner),
                            source->RowAddress(rowNextInner),
                            source->RowAddress(h - 1),
                            source->RowAddress(h - 1 - rowInner),
                            source->RowAddress(h - 1 - rowNextInner)};
  std::vector<float>* lines[6] = {&strips.top0,    &strips.top1,    &strips.top2,
                                  &strips.bottom0, &strips.bottom1, &strips.bottom2};
  for (size_t k = 0; k < 6; ++k) {
    for (size_t x = 0; x < uw; ++x) Put(*lines[k], uw, x, Channels(rows[k] + x * bytes));
  }
  return strips;
}

SeamTable MeasureSeams(std::span<const BorderStrips> tiles) {
  const size_t n = tiles.size();
  std::vector<Side> left, right, top, bottom;
  left.reserve(n);
  right.reserve(n);
  top.reserve(n);
  bottom.reserve(n);
  const bool inward = MeanBorderLuma(tiles) < kDarkPageLuma;
  for (const BorderStrips& t : tiles) {
    const auto uw = static_cast<size_t>(t.width);
    const auto uh = static_cast<size_t>(t.height);
    left.push_back(SideOf(t.left0, t.left1, t.left2, uh, inward));
    right.push_back(SideOf(t.right0, t.right1, t.right2, uh, inward));
    top.push_back(SideOf(t.top0, t.top1, t.top2, uw, inward));
    bottom.push_back(SideOf(t.bottom0, t.bottom1, t.bottom2, uw, inward));
  }

  SeamTable table;
  table.count = static_cast<int32_t>(n);
  std::vector<SeamTerms> terms[2] = {std::vector<SeamTerms>(n * n), std::vector<SeamTerms>(n * n)};
  std::vector<float> gradients, predictions;
  const std::vector<Side>* from[2] = {&right, &bottom};
  const std::vector<Side>* to[2] = {&left, &top};
  std::vector<char> compared[2] = {std::vector<char>(n * n, 0), std::vector<char>(n * n, 0)};
  for (size_t relation = 0; relation < 2; ++relation) {
    for (size_t a = 0; a < n; ++a) {
      const Side& sa = (*from[relation])[a];
      if (sa.length == 0) continue;
      for (size_t b = 0; b < n; ++b) {
        const Side& sb = (*to[relation])[b];
        if (a == b || sb.fullLength != sa.fullLength) continue;
        const SeamTerms t = Measure(sa, sb);
        terms[relation][a * n + b] = t;
        compared[relation][a * n + b] = 1;
        gradients.push_back(t.gradient);
        predictions.push_back(t.prediction);
      }
    }
  }
  const float gradientScale = 1 / Median(std::move(gradients), kGradientMedianFloor);
  const float predictionScale = 1 / Median(std::move(predictions), kPredictionMedianFloor);
  std::vector<float>* out[2] = {&table.right, &table.below};
  for (size_t relation = 0; relation < 2; ++relation) {
    out[relation]->assign(n * n, SeamTable::kNoSeam);
    for (size_t k = 0; k < n * n; ++k) {
      if (!compared[relation][k]) continue;
      const SeamTerms& t = terms[relation][k];
      (*out[relation])[k] = t.gradient * gradientScale + t.prediction * predictionScale;
    }
  }
  return table;
}

double SeamContrast(const BorderStrips& a, const BorderStrips& b, bool below) {
  const std::vector<float>& a0 = below ? a.bottom0 : a.right0;
  const std::vector<float>& a1 = below ? a.bottom1 : a.right1;
  const std::vector<float>& b0 = below ? b.top0 : b.left0;
  const std::vector<float>& b1 = below ? b.top1 : b.left1;
  if (a0.empty() || a0.size() != b0.size()) return std::numeric_limits<double>::infinity();
  double across = 0, inside = 0;
  for (size_t i = 0; i < a0.size(); ++i) {
    across += std::fabs(a0[i] - b0[i]);
    inside += (std::fabs(a0[i] - a1[i]) + std::fabs(b0[i] - b1[i])) / 2;
  }
  const auto n = static_cast<double>(a0.size());
  return (across / n) / (inside / n + 1);
}

}  // namespace tilvex
