// How long one full repaint of the strip view takes: a 1920 x 1080 viewport over a strip of 100
// tiles, drawn through the same paint path the window uses: tiles of 256 x 256 at 100%, and tiles
// of 1024 x 1024 fitted to the window, at 50% and at 200%.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <cstdlib>

#include "app/strip_view.h"
#include "tiles/tile_store.h"
#include "view/zoom.h"

namespace {

using namespace tilvex;

void FillStrip(int count, int32_t side = 256) {
  ResetTileStore();
  for (int i = 0; i < count; ++i) {
    TileImage& tile = g_tiles[static_cast<size_t>(i)];
    tile.Create(side, side, 24);
    for (int32_t y = 0; y < side; ++y) {
      uint8_t* row = tile.RowAddress(y);
      for (int32_t x = 0; x < side * 3; ++x) row[x] = static_cast<uint8_t>(x * 7 + y * 3 + i);
    }
  }
  g_tileCount = count;
}

// Grows the widget until its viewport, inside the frame and scroll bars, is 1920 x 1080.
void ShowAtFullHd(CStripView& view, double zoom = 1.0) {
  view.View().m_pageLoaded = true;
  view.SetScrollSizes(tilvex::Relayout());
  view.View().ZoomTo(zoom, {0, 0});
  view.resize(1920, 1080);
  view.show();
  // Scroll bars come and go with the size, so a few rounds.
  for (int round = 0; round < 4 && view.viewport()->size() != QSize(1920, 1080); ++round) {
    QCoreApplication::processEvents();
    view.resize(view.width() + 1920 - view.viewport()->width(),
                view.height() + 1080 - view.viewport()->height());
    QCoreApplication::processEvents();
  }
}

void BM_RepaintStrip(benchmark::State& state) {
  const bool selected = state.range(0) != 0;
  FillStrip(100);
  CStripView view(nullptr, {});
  ShowAtFullHd(view);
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

// 100 tiles of 1024 x 1024 (a strip of 102400 x 1024) at a zoom in percent, 0 for fitted to the
// window (1.875%, where every tile is in sight), the third tile selected (and in sight).
void BM_RepaintZoomed(benchmark::State& state) {
  FillStrip(100, 1024);
  const double zoom = state.range(0) == 0 ? FitZoom({102400, 1024}, {1920, 1080})
                                          : static_cast<double>(state.range(0)) / 100;
  CStripView view(nullptr, {});
  ShowAtFullHd(view, zoom);
  g_selected = 2;
  QImage target(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    view.viewport()->render(&target);
    benchmark::DoNotOptimize(target.constBits());
  }
  state.counters["zoom_percent"] = zoom * 100;
  state.counters["width"] = view.viewport()->width();
  state.counters["height"] = view.viewport()->height();
  ResetTileStore();
}
BENCHMARK(BM_RepaintZoomed)
    ->ArgName("percent")
    ->Arg(0)
    ->Arg(50)
    ->Arg(100)
    ->Arg(200)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
