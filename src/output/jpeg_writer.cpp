#include "imaging/pixel_memory.h"
#include "imaging/turbojpeg_handle.h"
#include "output/picture_writers.h"

namespace tilvex {

std::optional<Failure> WriteJpeg(const TileImage& image, int quality, AtomicFile& file) {
  const TrueColorPicture picture(image);
  if (!picture) return Failure::Codec(kNoMemory);
  TjHandle tj(tjInitCompress());
  if (!tj) return Failure::Codec(tjGetErrorStr2(nullptr));

  // The encoder writes into a block of ours that is large enough for any outcome: left to grow
  // its own, it would fault in a fresh buffer page by page.
  const unsigned long bound = tjBufSize(picture->Width(), picture->Height(), TJSAMP_420);
  if (bound == static_cast<unsigned long>(-1)) return Failure::Codec(tjGetErrorStr2(nullptr));
  PixelMemory buffer = PixelMemory::Allocate(bound);
  if (!buffer) return Failure::Codec(kNoMemory);

  // The block goes in as it is: bottom-up rows with their padding.
  unsigned char* out = buffer.get();
  unsigned long size = bound;
  const int rc = tjCompress2(tj.get(), picture->Bits(), picture->Width(), picture->Stride(),
                             picture->Height(), picture->ColorBits() == 32 ? TJPF_BGRX : TJPF_BGR,
                             &out, &size, TJSAMP_420, quality, TJFLAG_BOTTOMUP | TJFLAG_NOREALLOC);
  if (rc != 0 && (tjGetErrorCode(tj.get()) != TJERR_WARNING || size == 0)) {
    return Failure::Codec(tjGetErrorStr2(tj.get()));
  }
  file.Write({out, static_cast<size_t>(size)});
  return std::nullopt;
}

}  // namespace tilvex
