// tilvex-assembly-bench: the three steps of the assembly alone (the first row, the other rows,
// composing the picture) on shuffled grids of 25, 50 and 100 tiles of 128 x 128 at 24 bits, cut
// from a detailed picture drawn here, so their growth with the tile count shows; and reading the
// tiles' sides and composing for a save on 100 tiles of 64 to 1024 px, to show where a second
// core pays.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string_view>
#include <utility>
#include <vector>

#include "assembly/compose.h"
#include "assembly/continue_attaching.h"
#include "assembly/edges.h"
#include "assembly/first_row.h"
#include "imaging/tile_image.h"
#include "platform/cores.h"
#include "tiles/tile_store.h"

namespace {

using namespace tilvex;

constexpr int32_t kTileSide = 128;
constexpr int32_t kMaxSide = 10;  // tiles per side of the drawn picture
constexpr uint32_t kSeed = 7;

// Top row first, 3 bytes per pixel (blue, green, red), no padding.
struct Picture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> bgr;
};

uint32_t Hash(uint32_t x, uint32_t y) {
  uint32_t h = x * 0x9E3779B1u ^ (y + 0x7F4A7C15u) * 0x85EBCA77u;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  return h;
}

// Gradients, waves, discs and per-pixel grain: every tile edge differs from the others, and
// neighbours continue each other, as on a real page.
Picture DrawPicture() {
  Picture p{kMaxSide * kTileSide, kMaxSide * kTileSide, {}};
  p.bgr.resize(static_cast<size_t>(p.width) * p.height * 3);
  struct Disc {
    double x, y, r;
    std::array<double, 3> colour;
  };
  std::mt19937 rng(kSeed);
  auto uniform = [&rng](double lo, double hi) {
    return lo + (hi - lo) * static_cast<double>(rng()) / static_cast<double>(rng.max());
  };
  std::vector<Disc> discs(150);
  for (Disc& d : discs) {
    d = {uniform(0, p.width),
         uniform(0, p.height),
         uniform(10, 120),
         {uniform(0, 255), uniform(0, 255), uniform(0, 255)}};
  }
  for (int32_t y = 0; y < p.height; ++y) {
    for (int32_t x = 0; x < p.width; ++x) {
      std::array<double, 3> c{60 + 120.0 * x / p.width + 30 * std::sin(x * 0.045 + y * 0.021),
                              80 + 100.0 * y / p.height + 30 * std::sin(x * 0.013 - y * 0.052),
                              128 + 50 * std::sin((x + y) * 0.031) * std::cos(x * 0.007)};
      for (const Disc& d : discs) {
        const double dist = std::hypot(x - d.x, y - d.y);
        const double cover = std::clamp(d.r - dist + 0.5, 0.0, 1.0) * 0.6;
        for (int i = 0; i < 3; ++i) c[i] += (d.colour[i] - c[i]) * cover;
      }
      const uint32_t grain = Hash(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
      uint8_t* out = &p.bgr[(static_cast<size_t>(y) * p.width + x) * 3];
      for (int i = 0; i < 3; ++i) {
        const double noisy = c[i] + static_cast<int>((grain >> (8 * i)) & 0x0F) - 7.5;
        out[i] = static_cast<uint8_t>(std::clamp(std::lround(noisy), 0L, 255L));
      }
    }
  }
  return p;
}

const Picture& SharedPicture() {
  static const Picture picture = DrawPicture();
  return picture;
}

// The tiles of the picture's top-left columns x rows, in a fixed shuffled order.
struct Grid {
  int32_t columns = 0;
  std::vector<TileImage> tiles;
  std::vector<int32_t> home;  // raster position of tiles[i] in the picture
  int32_t first = 0;          // index of the top-left tile in tiles
};

Grid CutGrid(int32_t columns, int32_t rows) {
  const Picture& picture = SharedPicture();
  const int32_t count = columns * rows;
  Grid grid{columns, std::vector<TileImage>(static_cast<size_t>(count)), {}, 0};
  grid.home.resize(static_cast<size_t>(count));
  for (int32_t k = 0; k < count; ++k) grid.home[static_cast<size_t>(k)] = k;
  // Fisher-Yates on the engine's raw output, so the order is the same with every library.
  std::mt19937 rng(kSeed);
  for (int32_t k = count - 1; k > 0; --k) {
    std::swap(grid.home[static_cast<size_t>(k)], grid.home[rng() % static_cast<uint32_t>(k + 1)]);
  }
  for (int32_t i = 0; i < count; ++i) {
    const int32_t k = grid.home[static_cast<size_t>(i)];
    TileImage& tile = grid.tiles[static_cast<size_t>(i)];
    tile.Create(kTileSide, kTileSide, 24);
    for (int32_t y = 0; y < kTileSide; ++y) {
      const size_t from = ((static_cast<size_t>(k / columns) * kTileSide + y) * picture.width +
                           static_cast<size_t>(k % columns) * kTileSide) *
                          3;
      std::memcpy(tile.RowAddress(y), &picture.bgr[from], static_cast<size_t>(kTileSide) * 3);
    }
    if (k == 0) grid.first = i;
  }
  return grid;
}

// The store as File > Open leaves it, with the top-left tile selected (as --first does).
void LoadStore(const Grid& grid) {
  ResetTileStore();
  for (size_t i = 0; i < grid.tiles.size(); ++i) g_tiles[i] = grid.tiles[i];
  g_tileCount = static_cast<int32_t>(grid.tiles.size());
  Relayout();
  g_selected = grid.first;
}

// Share of the placed tiles that sit at their place in the picture: shows that the inputs are
// solvable, so the steps do their ordinary work. Tiles are told apart by their pixels.
double RightPlaces(const Grid& grid, int32_t placedCount) {
  std::map<std::string_view, int32_t> homeOf;
  auto key = [](const TileImage& t) {
    return std::string_view(reinterpret_cast<const char*>(t.Bits()), t.BlockSize());
  };
  for (size_t i = 0; i < grid.tiles.size(); ++i) {
    homeOf.emplace(key(grid.tiles[i]), grid.home[i]);
  }
  int32_t right = 0;
  for (int32_t n = 0; n < placedCount; ++n) {
    const int32_t slot = g_placementList[static_cast<size_t>(n)];
    if (slot < 0) continue;
    const auto it = homeOf.find(key(g_tiles[static_cast<size_t>(slot)]));
    right += it != homeOf.end() && it->second == n;
  }
  return static_cast<double>(right) / static_cast<double>(grid.tiles.size());
}

void SetCommon(benchmark::State& state, const Grid& grid) {
  const auto count = static_cast<int64_t>(grid.tiles.size());
  state.SetComplexityN(count);
  state.SetItemsProcessed(state.iterations() * count);
  state.counters["columns"] = grid.columns;
}

void BM_FirstRow(benchmark::State& state) {
  const Grid grid =
      CutGrid(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
  for (auto _ : state) {
    state.PauseTiming();
    LoadStore(grid);
    state.ResumeTiming();
    BuildFirstRow(grid.columns);
  }
  SetCommon(state, grid);
}

void BM_ContinueAttaching(benchmark::State& state) {
  const Grid grid =
      CutGrid(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
  LoadStore(grid);
  BuildFirstRow(grid.columns);
  Relayout();
  // Only the rectangles and the entries past the first row change; the latter are rewritten.
  const auto stripRects = g_tileRects;
  int32_t placed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    g_tileRects = stripRects;
    state.ResumeTiming();
    placed = PlaceRemainingRows(grid.columns, grid.columns);
    benchmark::DoNotOptimize(placed);
  }
  SetCommon(state, grid);
  state.counters["right_places"] = RightPlaces(grid, placed);
}

void BM_Compose(benchmark::State& state) {
  const Grid grid =
      CutGrid(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
  LoadStore(grid);
  BuildFirstRow(grid.columns);
  Relayout();
  const Rect bounds = PlacedBounds(PlaceRemainingRows(grid.columns, grid.columns));
  // ComposePicture leaves every tile at 32 bits; each run starts from the 24-bit tiles.
  std::vector<TileImage> tiles24(g_tiles.begin(), g_tiles.begin() + g_tileCount);
  for (auto _ : state) {
    state.PauseTiming();
    for (size_t i = 0; i < tiles24.size(); ++i) g_tiles[i] = tiles24[i];
    g_assembledImage.Destroy();
    state.ResumeTiming();
    ComposePicture(bounds);
  }
  SetCommon(state, grid);
  state.counters["width"] = g_assembledImage.Width();
  state.counters["height"] = g_assembledImage.Height();
}

// A 10 x 10 grid of noise tiles of the given side, each at its place: what composing and reading
// the sides cost does not depend on what the pixels show.
void LoadNoiseGrid(int32_t side) {
  ResetTileStore();
  constexpr int32_t kColumns = 10;
  for (int32_t i = 0; i < kColumns * kColumns; ++i) {
    TileImage& tile = g_tiles[static_cast<size_t>(i)];
    tile.Create(side, side, 24);
    for (int32_t y = 0; y < side; ++y) {
      uint8_t* row = tile.RowAddress(y);
      for (int32_t x = 0; x < side * 3; ++x)
        row[x] = static_cast<uint8_t>(
            Hash(static_cast<uint32_t>(i * side + y), static_cast<uint32_t>(x)));
    }
    const int32_t left = i % kColumns * side, top = i / kColumns * side;
    g_tileRects[static_cast<size_t>(i)] = {left, top, left + side, top + side};
  }
  g_tileCount = kColumns * kColumns;
}

// Where the second core starts to pay: run once as it is and once under `taskset -c 0`, which
// leaves these steps one core, and compare side by side.
void BM_EdgesOfStrip(benchmark::State& state) {
  const auto side = static_cast<int32_t>(state.range(0));
  LoadNoiseGrid(side);
  for (auto _ : state) benchmark::DoNotOptimize(EdgesOfStrip());
  state.counters["rows"] = 100.0 * side;
  state.counters["cores"] = AvailableCores();
}

// Composing for a save (the tiles left at 24 bits), the picture's memory fresh each time as it is
// in the program.
void BM_ComposeForSave(benchmark::State& state) {
  const auto side = static_cast<int32_t>(state.range(0));
  LoadNoiseGrid(side);
  const Rect bounds{0, 0, 10 * side, 10 * side};
  for (auto _ : state) {
    state.PauseTiming();
    g_assembledImage.Destroy();
    state.ResumeTiming();
    ComposePicture(bounds, /*widenLater=*/true);
  }
  state.counters["MiB"] = static_cast<double>(g_assembledImage.BlockSize()) / (1 << 20);
  state.counters["cores"] = AvailableCores();
  g_assembledImage.Destroy();
}

void Sides(benchmark::internal::Benchmark* b) {
  b->ArgName("side");
  for (const int side : {64, 128, 192, 256, 384, 512, 640, 768, 896, 1024}) b->Arg(side);
}

// columns x rows: 25, 50 and 100 tiles.
void Grids(benchmark::internal::Benchmark* b) {
  b->ArgNames({"columns", "rows"})->Args({5, 5})->Args({10, 5})->Args({10, 10});
  b->Complexity(benchmark::oAuto);
}

BENCHMARK(BM_FirstRow)->Apply(Grids)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ContinueAttaching)->Apply(Grids)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Compose)->Apply(Grids)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EdgesOfStrip)->Apply(Sides)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ComposeForSave)->Apply(Sides)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
