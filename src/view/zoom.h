// Zoom: the steps Zoom In and Zoom Out go through, fitting the content in the window, and the
// mapping between the window's pixels and the picture's. The view keeps working in picture
// pixels and maps the points it is given with these; the window paints with them.
#pragma once

#include <cstdint>
#include <string>

#include "platform/rect.h"

namespace tilvex {

inline constexpr double kMinZoom = 0.01;
inline constexpr double kMaxZoom = 16.0;

// The next step above or below the factor; the factor itself at the end of the range. A factor
// between steps (one that fitted a window) goes to the step beyond it.
double ZoomInStep(double factor);
double ZoomOutStep(double factor);

// The largest factor at which the content fits the viewport, never above 1 (a small picture is
// not blown up) nor below kMinZoom; 1 when either is empty.
double FitZoom(Size content, Size viewport);

// A picture coordinate on screen: edges go to ceil(v * factor), so that a screen pixel d shows
// picture pixel floor(d / factor) exactly when it lies between the mapped edges.
int32_t ScaleCoordinate(int32_t v, double factor);
Size ScaleSize(Size size, double factor);
Rect ScaleRect(const Rect& rect, double factor);

// The picture pixel under a client point, the scroll position counted in screen pixels.
Point ClientToPicture(Point client, Point scroll, double factor);
// The picture pixels a viewport shows, whole pixels, partly shown ones included.
Rect VisiblePictureRect(Point scroll, Size viewport, double factor);
// The scroll position at the new factor that keeps what is under the client point (counted at
// the old factor from the old scroll position) under it.
Point ScrollKeeping(Point client, Point scroll, double oldFactor, double newFactor);

// "100%", "250%", "33%", "1.9%": whole percents from 10% up, one decimal below.
std::string ZoomText(double factor);

}  // namespace tilvex
