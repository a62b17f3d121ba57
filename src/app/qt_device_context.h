// Draws pictures onto a QPainter: the one drawing call the view makes.
#pragma once

#include <QPainter>

#include "platform/device_context.h"

namespace tilvex {

// Pictures are drawn at the zoom factor (the painter counts screen pixels); visible is the part
// of the picture in sight. Zoomed out they are smoothed, zoomed in each pixel becomes a block.
class QtDeviceContext final : public DeviceContext {
 public:
  explicit QtDeviceContext(QPainter& painter, double zoom = 1.0, Rect visible = kEverywhere)
      : m_painter(painter), m_zoom(zoom), m_visible(visible) {}

  void StretchDIBits(const Rect& dst, const Rect& src, const DibView& dib) override;
  Rect ClipBox() const override { return m_visible; }

 private:
  QPainter& m_painter;
  double m_zoom;
  Rect m_visible;
};

// A QImage of the picture. For 8, 16, 24 and 32 bits it lies over the picture's own block, with
// no copy, and so stands upside down (bottomUp); 1- and 4-bit pictures are widened to 8 bits,
// top row first.
struct DibImage {
  QImage image;
  bool bottomUp = false;
};
DibImage ImageOf(const DibView& dib);

}  // namespace tilvex
