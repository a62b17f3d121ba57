#include "assembly/edges.h"

#include "platform/two_cores.h"
#include "tiles/tile_store.h"

namespace tilvex {

namespace {

// Starting a thread and waiting for it costs about as much as reading the side pixels of 80,000
// rows (measured with tilvex-assembly-bench on one core against two); only beyond that does the
// second core gain.
constexpr int64_t kRowsWorthASecondCore = 96 * 1024;

}  // namespace

TileEdges EdgesOf(const TileImage& image) {
  TileEdges edges;
  if (!image.IsValid()) return edges;
  const int32_t w = image.Width();
  const int32_t h = image.Height();
  edges.top.resize(static_cast<size_t>(w));
  edges.bottom.resize(static_cast<size_t>(w));
  edges.left.resize(static_cast<size_t>(h));
  edges.right.resize(static_cast<size_t>(h));
  const int bytes = image.ColorBits() / 8;
  if (bytes == 3 || bytes == 4) {
    // True colour, the usual case: straight from the rows, blue, green, red (and alpha).
    auto value = [bytes](const uint8_t* p) {
      uint32_t v = p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16);
      return bytes == 4 ? v | (uint32_t{p[3]} << 24) : v;
    };
    const uint8_t* top = image.RowAddress(0);
    const uint8_t* bottom = image.RowAddress(h - 1);
    for (int32_t x = 0; x < w; ++x) {
      edges.top[static_cast<size_t>(x)] = value(top + x * bytes);
      edges.bottom[static_cast<size_t>(x)] = value(bottom + x * bytes);
    }
    for (int32_t y = 0; y < h; ++y) {
      const uint8_t* row = image.RowAddress(y);
      edges.left[static_cast<size_t>(y)] = value(row);
      edges.right[static_cast<size_t>(y)] = value(row + (w - 1) * bytes);
    }
    return edges;
  }
  for (int32_t x = 0; x < w; ++x) {
    edges.top[static_cast<size_t>(x)] = image.PixelValue(x, 0);
    edges.bottom[static_cast<size_t>(x)] = image.PixelValue(x, h - 1);
  }
  for (int32_t y = 0; y < h; ++y) {
    edges.left[static_cast<size_t>(y)] = image.PixelValue(0, y);
    edges.right[static_cast<size_t>(y)] = image.PixelValue(w - 1, y);
  }
  return edges;
}

std::vector<TileEdges> EdgesOfStrip() {
  std::vector<TileEdges> edges(static_cast<size_t>(g_tileCount));
  // The side columns are read a pixel per row: a cache line per pixel, worth a second core
  // once the images are large.
  int64_t rows = 0;
  for (int32_t i = 0; i < g_tileCount; ++i) rows += g_tiles[static_cast<size_t>(i)].Height();
  SplitOverTwoCores(g_tileCount, rows >= kRowsWorthASecondCore,
                    [&edges](int32_t begin, int32_t end) {
                      for (int32_t i = begin; i < end; ++i)
                        edges[static_cast<size_t>(i)] = EdgesOf(g_tiles[static_cast<size_t>(i)]);
                    });
  return edges;
}

}  // namespace tilvex
