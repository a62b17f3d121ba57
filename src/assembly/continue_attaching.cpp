#include "assembly/continue_attaching.h"

#include <algorithm>
#include <cstring>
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
  float bestScore = 0;
  for (int32_t c = 0; c < g_tileCount; ++c) {
    const TileImage& candidate = g_tiles[static_cast<size_t>(c)];
    if (placed[static_cast<size_t>(c)] || !candidate.IsValid()) continue;
    if (candidate.Width() != above.Width()) continue;
    if (left && candidate.Height() != left->Height()) continue;
    float sum = 0;
    AddEdgeDistance(sum, edges[static_cast<size_t>(anchor)].bottom,
                    edges[static_cast<size_t>(c)].top);
    int32_t pairs = candidate.Width();
    if (left) {
      AddEdgeDistance(sum, edges[static_cast<size_t>(leftNeighbour)].right,
                      edges[static_cast<size_t>(c)].left);
      pairs += candidate.Height();
    }
    const float score = sum / static_cast<float>(pairs);
    if (best < 0 || score < bestScore) {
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

void ComposePicture(const Rect& bounds) {
  g_assembledImage.Destroy();
  if (IsRectEmpty(bounds)) return;
  const Rect canvasArea{0, 0, bounds.right, bounds.bottom};

  // Every image goes to 32 bits for good. An image that was converted just now is opaque; one
  // that had 32 bits already may carry its own alpha.
  bool allOpaque = true;
  for (int32_t i = 0; i < g_tileCount; ++i) {
    TileImage& image = g_tiles[static_cast<size_t>(i)];
    const bool hadAlpha = image.ColorBits() == 32;
    image.ConvertToTrueColor(32);
    if (hadAlpha && allOpaque && !IsOpaque(image)) allOpaque = false;
  }

  // Over opaque images the blending gives each image's own pixels, so the picture can be
  // written at 24 bits straight away; otherwise it is blended at 32 bits first.
  TileImage canvas;
  if (!canvas.Create(bounds.right, bounds.bottom, allOpaque ? 24 : 32)) return;
  for (int32_t i = 0; i < g_tileCount; ++i) {
    const TileImage& image = g_tiles[static_cast<size_t>(i)];
    const Rect& at = g_tileRects[static_cast<size_t>(i)];
    const Rect area{at.left, at.top, at.left + image.Width(), at.top + image.Height()};
    Rect clipped;
    if (image.ColorBits() != 32 || !IntersectRect(&clipped, area, canvasArea)) continue;
    for (int32_t y = clipped.top; y < clipped.bottom; ++y) {
      uint8_t* dst = canvas.PixelAddress(clipped.left, y);
      const uint8_t* src = image.PixelAddress(clipped.left - area.left, y - area.top);
      if (allOpaque) {
        for (int32_t x = clipped.left; x < clipped.right; ++x, dst += 3, src += 4) {
          dst[0] = src[0];
          dst[1] = src[1];
          dst[2] = src[2];
        }
      } else {
        for (int32_t x = clipped.left; x < clipped.right; ++x, dst += 4, src += 4) {
          CombinePixel(dst, src);
        }
      }
    }
  }
  canvas.ConvertToTrueColor(24);
  g_assembledImage = std::move(canvas);
}

}  // namespace tilvex
