// The one drawing call a picture needs from whatever it is painted on.
#pragma once

#include "platform/dib.h"
#include "platform/rect.h"

namespace tilvex {

class DeviceContext {
 public:
  virtual ~DeviceContext() = default;

  // Copies the source rectangle of the picture (counted from its top-left) into the destination
  // rectangle, overwriting what is there, through the palette for 8 bits or fewer. Scaling, when
  // the two sizes differ, drops rows and columns without smoothing.
  virtual void StretchDIBits(const Rect& dst, const Rect& src, const DibView& dib) = 0;
};

}  // namespace tilvex
