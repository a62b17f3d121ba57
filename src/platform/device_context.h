// The one drawing call a picture needs from whatever it is painted on.
#pragma once

#include <cstdint>

#include "platform/dib.h"
#include "platform/rect.h"

namespace tilvex {

// A clip box that leaves everything in sight.
inline constexpr Rect kEverywhere{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};

class DeviceContext {
 public:
  virtual ~DeviceContext() = default;

  // Copies the source rectangle of the picture (counted from its top-left) into the destination
  // rectangle, overwriting what is there, through the palette for 8 bits or fewer. Scaling, when
  // the two sizes differ, drops rows and columns without smoothing.
  virtual void StretchDIBits(const Rect& dst, const Rect& src, const DibView& dib) = 0;
  // What can be seen of the drawing, in its own coordinates: a picture wholly outside need not
  // be drawn. Everything, unless the context knows better.
  virtual Rect ClipBox() const { return kEverywhere; }
};

}  // namespace tilvex
