// How long one full repaint of the strip view takes: a 1920 x 1080 viewport over a strip of 100
// tiles of 256 x 256, drawn through the same paint path the window uses.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <cstdlib>

#include "app/strip_view.h"
#include "tiles/tile_store.h"

namespace {

using namespace tilvex;

void FillStrip(int count) {
  ResetTileStore();
  for (int i = 0; i < count; ++i) {
    TileImage& tile = g_tiles[static_cast<size_t>(i)];
    tile.Create(256, 256, 24);
    for (int32_t y = 0; y < 256; ++y) {
      uint8_t* row = tile.RowAddress(y);
      for (int32_t x = 0; x < 256 * 3; ++x) row[x] = static_cast<uint8_t>(x * 7 + y * 3 + i);
    }
  }
  g_tileCount = count;
}

void BM_RepaintStrip(benchmark::State& state) {
  const bool selected = state.range(0) != 0;
  FillStrip(100);
  CStripView view(nullptr, {});
  view.View().m_pageLoaded = true;
  view.SetScrollSizes(tilvex::Relayout());
  // Grow the widget until its viewport, inside the frame and scroll bars, is 1920 x 1080.
  view.resize(1920, 1080);
  view.show();
  QCoreApplication::processEvents();
  view.resize(2 * 1920 - view.viewport()->width(), 2 * 1080 - view.viewport()->height());
  QCoreApplication::processEvents();
  // The first few tiles are in sight, one of them marked when selected.
  g_selected = selected ? 2 : -1;
  QImage target(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    view.viewport()->render(&target);
    benchmark::DoNotOptimize(target.constBits());
  }
  state.counters["width"] = view.viewport()->width();
  state.counters["height"] = view.viewport()->height();
  ResetTileStore();
}
BENCHMARK(BM_RepaintStrip)->ArgName("selected")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
