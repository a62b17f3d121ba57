#include "assembly/continue_attaching.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "assembly/edges.h"
#include "tiles/tile_store.h"

namespace tilvex {

namespace {

// The unplaced image that best continues the anchor above (and the neighbour to the left, when
// there is one); -1 when none has the right size.
int32_t BestBelow(int32_t anchor, int32_t leftNeighbour, const std::vector<bool>& placed,
                  const std::vector<TileEdges>& edges) {
  const TileImage& above = g_tiles[static_cast<size_t>(anchor)];
  const TileImage* left =
      leftNeighbour >= 0 ? &g_tiles[static_cast<size_t>(leftNeighbour)] : nullptr;
  int32_t best = -1;
  std::optional<float> bestScore;
  for (int32_t c = 0; c < g_tileCount; ++c) {
    const TileImage& candidate = g_tiles[static_cast<size_t>(c)];
    if (placed[static_cast<size_t>(c)] || !candidate.IsValid()) continue;
    if (candidate.Width() != above.Width()) continue;
    if (left && candidate.Height() != left->Height()) continue;
    const TileEdges& mine = edges[static_cast<size_t>(c)];
    const std::vector<uint32_t>& bottom = edges[static_cast<size_t>(anchor)].bottom;
    const auto score =
        left ? ScoreBelow({{bottom, mine.top},
                           {edges[static_cast<size_t>(leftNeighbour)].right, mine.left}},
                          static_cast<float>(candidate.Width() + candidate.Height()), bestScore)
             : ScoreBelow({{bottom, mine.top}}, static_cast<float>(candidate.Width()), bestScore);
    if (score) {  // it beats the best so far, so ties go to the lower index
      best = c;
      bestScore = score;
    }
  }
  return best;
}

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

}  // namespace

int32_t PlaceRemainingRows(int32_t columns, int32_t placedCount) {
  const std::vector<TileEdges> edges = EdgesOfStrip();
  std::vector<bool> placed(static_cast<size_t>(g_tileCount), false);
  int32_t placedImages = 0;
  for (int32_t n = 0; n < placedCount; ++n) {
    const int32_t index = g_placementList[static_cast<size_t>(n)];
    if (index >= 0 && index < g_tileCount && !placed[static_cast<size_t>(index)]) {
      placed[static_cast<size_t>(index)] = true;
      ++placedImages;
    }
  }

  for (int32_t row = 0; placedImages < g_tileCount && placedCount + columns <= kPlacementCapacity;
       ++row) {
    bool progress = false;
    int32_t leftNeighbour = -1;
    for (int32_t k = 0; k < columns; ++k) {
      const int32_t anchor = g_placementList[static_cast<size_t>(columns * row + k)];
      int32_t best = -1;
      if (anchor >= 0 && anchor < g_tileCount && g_tiles[static_cast<size_t>(anchor)].IsValid()) {
        best = BestBelow(anchor, k > 0 ? leftNeighbour : -1, placed, edges);
      }
      g_placementList[static_cast<size_t>(placedCount++)] = best;
      leftNeighbour = best;
      if (best < 0) continue;
      placed[static_cast<size_t>(best)] = true;
      ++placedImages;
      progress = true;
      const Rect& above = g_tileRects[static_cast<size_t>(anchor)];
      const TileImage& image = g_tiles[static_cast<size_t>(best)];
      g_tileRects[static_cast<size_t>(best)] =
          Rect{above.left, above.bottom, above.left + image.Width(), above.bottom + image.Height()};
    }
    if (!progress) break;
  }
  return placedCount;
}

Rect PlacedBounds(int32_t placedCount) {
  Rect bounds;
  bool any = false;
  for (int32_t n = 0; n < placedCount; ++n) {
    const int32_t index = g_placementList[static_cast<size_t>(n)];
    if (index < 0 || index >= g_tileCount) continue;
    const Rect& r = g_tileRects[static_cast<size_t>(index)];
    if (IsRectEmpty(r)) continue;
    bounds = any ? Rect{std::min(bounds.left, r.left), std::min(bounds.top, r.top),
                        std::max(bounds.right, r.right), std::max(bounds.bottom, r.bottom)}
                 : r;
    any = true;
  }
  return bounds;
}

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

// The part of image i that lies on the canvas, in canvas pixels; false when none does.
bool PlaceOnCanvas(int32_t i, const Rect& canvasArea, Rect* clipped, Point* origin) {
  const TileImage& image = g_tiles[static_cast<size_t>(i)];
  const Rect& at = g_tileRects[static_cast<size_t>(i)];
  *origin = {at.left, at.top};
  return image.IsValid() &&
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
// have been copied are widened to 32 bits.
void CopyOpaque(TileImage& canvas) {
  const Rect canvasArea{0, 0, canvas.Width(), canvas.Height()};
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

void ComposePicture(const Rect& bounds) {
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
    if (canvas.Create(bounds.right, bounds.bottom, 24)) CopyOpaque(canvas);
  } else {
    for (int32_t i = 0; i < g_tileCount; ++i)
      g_tiles[static_cast<size_t>(i)].ConvertToTrueColor(32);
    if (canvas.Create(bounds.right, bounds.bottom, 32)) Blend(canvas);
  }
  // Every image is left at 32 bits, whatever became of the canvas.
  for (int32_t i = 0; i < g_tileCount; ++i) g_tiles[static_cast<size_t>(i)].ConvertToTrueColor(32);
  if (canvas.IsValid()) g_assembledImage = std::move(canvas);
}

}  // namespace tilvex
