/*
 * Chooses zoom factors and converts between picture and screen pixels, keeping no state of its
 * own. Picture edges are rounded up on the way to the screen and screen pixels rounded down on the
 * way back; the two belong together, so changing one alone would put clicks and painting a pixel
 * apart. A factor of exactly 1 skips the floating-point work in the single-coordinate mappings.
 */
#include "view/zoom.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace tilvex {

namespace {

// Must stay ascending: zooming in takes the first larger entry from the front, zooming out the
// first smaller one from the back.
constexpr std::array kSteps{0.01,    0.02, 0.03, 0.05, 0.08, 0.10, 0.15, 0.20, 0.25, 1.0 / 3, 0.50,
                            2.0 / 3, 1.0,  1.5,  2.0,  3.0,  4.0,  6.0,  8.0,  12.0, 16.0};

// Factors that differ by less than this are one step: a fitted factor a hair below a step still
// zooms in to the next one.
constexpr double kSameStep = 1e-6;

}  // namespace

double ZoomInStep(double factor) {
  for (double step : kSteps) {
    if (step > factor * (1 + kSameStep)) return step;
  }
  return std::max(factor, kMaxZoom);
}

double ZoomOutStep(double factor) {
  for (auto it = kSteps.rbegin(); it != kSteps.rend(); ++it) {
    if (*it < factor * (1 - kSameStep)) return *it;
  }
  return std::min(factor, kMinZoom);
}

double FitZoom(Size content, Size viewport) {
  // Also keeps the divisions below from dividing by zero.
  if (content.cx <= 0 || content.cy <= 0 || viewport.cx <= 0 || viewport.cy <= 0) return 1.0;
  const double fit = std::min(static_cast<double>(viewport.cx) / content.cx,
                              static_cast<double>(viewport.cy) / content.cy);
  return std::clamp(fit, kMinZoom, 1.0);
}

int32_t ScaleCoordinate(int32_t v, double factor) {
  if (factor == 1.0) return v;
  return static_cast<int32_t>(std::ceil(v * factor));
}

Size ScaleSize(Size size, double factor) {
  return {ScaleCoordinate(size.cx, factor), ScaleCoordinate(size.cy, factor)};
}

Rect ScaleRect(const Rect& rect, double factor) {
  return {ScaleCoordinate(rect.left, factor), ScaleCoordinate(rect.top, factor),
          ScaleCoordinate(rect.right, factor), ScaleCoordinate(rect.bottom, factor)};
}

Point ClientToPicture(Point client, Point scroll, double factor) {
  if (factor == 1.0) return {client.x + scroll.x, client.y + scroll.y};
  return {static_cast<int32_t>(std::floor((client.x + scroll.x) / factor)),
          static_cast<int32_t>(std::floor((client.y + scroll.y) / factor))};
}

Rect VisiblePictureRect(Point scroll, Size viewport, double factor) {
  // Screen pixel d shows picture pixels d / factor up to (d + 1) / factor.
  auto first = [factor](int32_t d) { return static_cast<int32_t>(std::floor(d / factor)); };
  auto end = [factor](int32_t d) { return static_cast<int32_t>(std::ceil(d / factor)); };
  return {first(scroll.x), first(scroll.y), end(scroll.x + viewport.cx),
          end(scroll.y + viewport.cy)};
}

Point ScrollKeeping(Point client, Point scroll, double oldFactor, double newFactor) {
  auto keep = [&](int32_t c, int32_t s) {
    const double picture = (c + s) / oldFactor;
    // With client 100, scroll 50 and factor 1 to 2, picture point 150 lands at 300, so the scroll
    // becomes 200.
    return static_cast<int32_t>(std::lround(picture * newFactor - c));
  };
  return {keep(client.x, scroll.x), keep(client.y, scroll.y)};
}

std::string ZoomText(double factor) {
  const double percent = factor * 100;
  char text[32];
  // Tests the rounded tenths, so 9.96 percent counts as 100 tenths and reads "10%", not "10.0%".
  if (std::lround(percent * 10) < 100) {
    std::snprintf(text, sizeof text, "%.1f%%", percent);
  } else {
    std::snprintf(text, sizeof text, "%ld%%", std::lround(percent));
  }
  return text;
}

}  // namespace tilvex
