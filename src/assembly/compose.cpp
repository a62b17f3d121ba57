#include "assembly/compose.h"

#include <atomic>
#include <cstring>
#include <system_error>
#include <thread>

#include "platform/two_cores.h"
#include "tiles/tile_store.h"

namespace tilvex {

void CombinePixel(uint8_t* canvas, const uint8_t* tile) {
  const int ca = canvas[3];
  const int ta = tile[3];
  if (ta == 255 || (ca == 0 && ta != 0)) {
    std::memcpy(canvas, tile, 4);
    return;
  }
  if (ta == 0) {
    if (ca == 0) canvas[0] = canvas[1] = canvas[2] = 255;
    return;
  }
  const int d = 255 * ta + 255 * ca - ta * ca;
  const int w = 255 * ca - ta * ca;
  for (int i = 0; i < 3; ++i)
    canvas[i] = static_cast<uint8_t>((tile[i] * 255 * ta + canvas[i] * w) / d);
  canvas[3] = static_cast<uint8_t>(d / 255);
}

namespace {

// True when every alpha byte of a 32-bit image is 255.
bool IsOpaque(const TileImage& image) {
  for (int32_t y = 0; y < image.Height(); ++y) {
    const uint8_t* p = image.RowAddress(y);
    for (int32_t x = 0; x < image.Width(); ++x) {
      if (p[4 * x + 3] != 255) return false;
    }
  }
  return true;
}

// The part of image i that lies on the canvas, in canvas pixels; false when none does. An image
// whose rectangle is empty has no place (the automatic assembly leaves the images of no picture
// so); the copy itself takes the image's own size.
bool PlaceOnCanvas(int32_t i, const Rect& canvasArea, Rect* clipped, Point* origin) {
  const TileImage& image = g_tiles[static_cast<size_t>(i)];
  const Rect& at = g_tileRects[static_cast<size_t>(i)];
  *origin = {at.left, at.top};
  return image.IsValid() && !IsRectEmpty(at) &&
         IntersectRect(clipped, {at.left, at.top, at.left + image.Width(), at.top + image.Height()},
                       canvasArea);
}

// Copies the clipped part of an opaque image of 24 or 32 bits onto the 24-bit canvas.
void CopyOpaqueImage(TileImage& canvas, const TileImage& image, const Rect& clipped, Point origin) {
  const size_t bytes = static_cast<size_t>(clipped.Width()) * 3;
  for (int32_t y = clipped.top; y < clipped.bottom; ++y) {
    uint8_t* dst = canvas.PixelAddress(clipped.left, y);
    const uint8_t* src = image.PixelAddress(clipped.left - origin.x, y - origin.y);
    if (image.ColorBits() == 24) {
      std::memcpy(dst, src, bytes);
      continue;
    }
    for (int32_t x = clipped.left; x < clipped.right; ++x, dst += 3, src += 4) {
      dst[0] = src[0];
      dst[1] = src[1];
      dst[2] = src[2];
    }
  }
}

// Below this many bytes of 24-bit pixels, widening takes a few milliseconds at most, less than
// starting a thread and handing each image over to it costs.
constexpr size_t kThreadedWideningBytes = size_t{8} << 20;
// Below this size of picture, copying it in two bands gains less than starting the second thread
// costs (measured with tilvex-assembly-bench: a few percent at 20 to 40 MiB, a quarter at 75).
constexpr size_t kBandsWorthASecondCore = size_t{32} << 20;

// Widens the store's images to 32 bits on a second thread, each as soon as it is handed over, so
// that the widening overlaps the copying onto the picture. For little work, or with no thread to
// be had, each image is widened when it is handed over.
class WideningThread {
 public:
  explicit WideningThread(int32_t count) : m_count(count) {
    size_t bytes = 0;
    for (int32_t i = 0; i < count; ++i) {
      const TileImage& image = g_tiles[static_cast<size_t>(i)];
      if (image.ColorBits() == 24) bytes += image.BlockSize();
    }
    if (bytes < kThreadedWideningBytes) return;
    try {
      m_worker = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
    }
  }
  WideningThread(const WideningThread&) = delete;
  WideningThread& operator=(const WideningThread&) = delete;
  ~WideningThread() { HandOverAll(); }

  // Images 0 .. i are no longer read by the caller.
  void HandOver(int32_t i) {
    if (!m_worker.joinable()) {
      g_tiles[static_cast<size_t>(i)].ConvertToTrueColor(32);
      return;
    }
    m_handedOver.store(i + 1, std::memory_order_release);
    m_handedOver.notify_one();
  }
  // Returns once every image is widened.
  void HandOverAll() {
    if (!m_worker.joinable()) return;
    HandOver(m_count - 1);
    m_worker.join();
  }

 private:
  void Run() {
    for (int32_t i = 0; i < m_count; ++i) {
      for (int32_t ready; (ready = m_handedOver.load(std::memory_order_acquire)) <= i;)
        m_handedOver.wait(ready, std::memory_order_acquire);
      g_tiles[static_cast<size_t>(i)].ConvertToTrueColor(32);
    }
  }

  const int32_t m_count;
  std::atomic<int32_t> m_handedOver{0};
  std::thread m_worker;
};

// Opaque images: each pixel of an image simply replaces the canvas pixel, so the 24-bit picture
// takes the images' own colours, copied from whatever depth they have. Meanwhile the images that
// have been copied are widened to 32 bits, unless that is left for later; then the upper and
// the lower half of the picture are copied on two cores instead.
void CopyOpaque(TileImage& canvas, bool widenLater) {
  const Rect canvasArea{0, 0, canvas.Width(), canvas.Height()};
  if (widenLater) {
    for (int32_t i = 0; i < g_tileCount; ++i) {
      TileImage& image = g_tiles[static_cast<size_t>(i)];
      if (image.ColorBits() != 24) image.ConvertToTrueColor(32);
    }
    // Each band takes the images in table order, so where they overlap the later one wins, as
    // in one pass.
    SplitOverTwoCores(canvas.Height(), canvas.BlockSize() >= kBandsWorthASecondCore,
                      [&canvas](int32_t top, int32_t bottom) {
                        const Rect band{0, top, canvas.Width(), bottom};
                        for (int32_t i = 0; i < g_tileCount; ++i) {
                          Rect clipped;
                          Point origin;
                          if (PlaceOnCanvas(i, band, &clipped, &origin))
                            CopyOpaqueImage(canvas, g_tiles[static_cast<size_t>(i)], clipped,
                                            origin);
                        }
                      });
    return;
  }
  WideningThread widening(g_tileCount);
  for (int32_t i = 0; i < g_tileCount; ++i) {
    TileImage& image = g_tiles[static_cast<size_t>(i)];
    if (image.ColorBits() != 24) image.ConvertToTrueColor(32);
    Rect clipped;
    Point origin;
    if (PlaceOnCanvas(i, canvasArea, &clipped, &origin))
      CopyOpaqueImage(canvas, image, clipped, origin);
    widening.HandOver(i);
  }
  widening.HandOverAll();
}

// Images with their own alpha: blended one over the other on a 32-bit canvas.
void Blend(TileImage& canvas) {
  const Rect canvasArea{0, 0, canvas.Width(), canvas.Height()};
  for (int32_t i = 0; i < g_tileCount; ++i) {
    const TileImage& image = g_tiles[static_cast<size_t>(i)];
    Rect clipped;
    Point origin;
    if (image.ColorBits() != 32 || !PlaceOnCanvas(i, canvasArea, &clipped, &origin)) continue;
    for (int32_t y = clipped.top; y < clipped.bottom; ++y) {
      uint8_t* dst = canvas.PixelAddress(clipped.left, y);
      const uint8_t* src = image.PixelAddress(clipped.left - origin.x, y - origin.y);
      for (int32_t x = clipped.left; x < clipped.right; ++x, dst += 4, src += 4) {
        CombinePixel(dst, src);
      }
    }
  }
  canvas.ConvertToTrueColor(24);
}

}  // namespace

void ComposePicture(const Rect& bounds, bool widenLater) {
  g_assembledImage.Destroy();
  if (IsRectEmpty(bounds)) return;
  // Images of fewer bits become opaque when they are converted; 32-bit ones may carry alpha.
  bool allOpaque = true;
  for (int32_t i = 0; i < g_tileCount && allOpaque; ++i) {
    const TileImage& image = g_tiles[static_cast<size_t>(i)];
    if (image.ColorBits() == 32 && !IsOpaque(image)) allOpaque = false;
  }
  TileImage canvas;
  if (allOpaque) {
    if (canvas.Create(bounds.right, bounds.bottom, 24)) CopyOpaque(canvas, widenLater);
  } else {
    for (int32_t i = 0; i < g_tileCount; ++i)
      g_tiles[static_cast<size_t>(i)].ConvertToTrueColor(32);
    if (canvas.Create(bounds.right, bounds.bottom, 32)) Blend(canvas);
  }
  // Every image is left at 32 bits, whatever became of the canvas.
  if (!widenLater) WidenTiles();
  if (canvas.IsValid()) g_assembledImage = std::move(canvas);
}

void WidenTiles() {
  for (int32_t i = 0; i < g_tileCount; ++i) g_tiles[static_cast<size_t>(i)].ConvertToTrueColor(32);
}

}  // namespace tilvex
