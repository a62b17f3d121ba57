// Draws pictures onto a QPainter: the one drawing call the view makes.
#pragma once

#include <QPainter>

#include "platform/device_context.h"

namespace tilvex {

class QtDeviceContext final : public DeviceContext {
 public:
  explicit QtDeviceContext(QPainter& painter) : m_painter(painter) {}

  void StretchDIBits(const Rect& dst, const Rect& src, const DibView& dib) override;

 private:
  QPainter& m_painter;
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
