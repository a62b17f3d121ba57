// Owners of what TurboJPEG hands out: its instances and the buffers it allocates.
#pragma once

#include <turbojpeg.h>

#include <memory>

namespace tilvex {

struct TjHandleDeleter {
  void operator()(void* handle) const { tjDestroy(handle); }
};
using TjHandle = std::unique_ptr<void, TjHandleDeleter>;

struct TjBufferDeleter {
  void operator()(unsigned char* buffer) const { tjFree(buffer); }
};
using TjBuffer = std::unique_ptr<unsigned char, TjBufferDeleter>;

}  // namespace tilvex
