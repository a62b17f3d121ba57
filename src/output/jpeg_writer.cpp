#include "imaging/turbojpeg_handle.h"
#include "output/picture_writers.h"

namespace tilvex {

std::string WriteJpeg(const TileImage& image, int quality, AtomicFile& file) {
  const TrueColorPicture picture(image);
  if (!picture) return kNoMemory;
  TjHandle tj(tjInitCompress());
  if (!tj) return tjGetErrorStr2(nullptr);

  // The block goes in as it is: bottom-up rows with their padding.
  unsigned char* out = nullptr;
  unsigned long size = 0;
  const int rc = tjCompress2(tj.get(), picture->Bits(), picture->Width(), picture->Stride(),
                             picture->Height(), picture->ColorBits() == 32 ? TJPF_BGRX : TJPF_BGR,
                             &out, &size, TJSAMP_420, quality, TJFLAG_BOTTOMUP);
  TjBuffer jpeg(out);
  if (rc != 0 && (tjGetErrorCode(tj.get()) != TJERR_WARNING || !jpeg || size == 0)) {
    return tjGetErrorStr2(tj.get());
  }
  file.Write({jpeg.get(), static_cast<size_t>(size)});
  return {};
}

}  // namespace tilvex
