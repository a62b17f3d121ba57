// tilvex-auto-assembly-bench: the automatic assembly alone (seam measure, grid search, growth and
// refinement) on 5 x 5 and 10 x 10 tiles of 64 x 64 cut from real photographs at JPEG quality 85,
// decoded as a page's tiles are, in a fixed shuffled order. One thread.
//
//   tilvex-auto-assembly-bench [--budget=MS] [--benchmark_* flags]
//
// --budget sets the assembly's time budget (1 s by default): under valgrind, which runs about 50
// times slower, a long one keeps the deadline from cutting the search short, so that instruction
// counts compare the same work.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "assembly/auto_assembly.h"
#include "imaging/jpeg_codec.h"
#include "photo_cut.h"

namespace {

using namespace tilvex;
using namespace tilvex::bench;

constexpr int32_t kTile = 64;
std::chrono::milliseconds g_budget = kAutoAssemblyBudget;
// Photos of the corpus with different content: a leaf, grass, mountains, a fig in a bowl.
constexpr const char* kPhotos[] = {"/usr/share/backgrounds/mate/nature/Blinds.jpg",
                                   "/usr/share/backgrounds/mate/nature/GreenMeadow.jpg",
                                   "/usr/share/backgrounds/picosdeeuropa_by_Aitzol_Berasategi.jpg",
                                   "/usr/share/backgrounds/Picture_0B_by_freespace.jpg"};

struct Page {
  std::vector<TileImage> tiles;
  std::vector<int32_t> home;
};

Page CutPage(const char* photoPath, int32_t side) {
  Page page;
  const auto photo = LoadJpeg(photoPath);
  if (!photo) return page;
  std::mt19937 rng(7);
  const auto view = RandomView(*photo, side * kTile, side * kTile, rng);
  if (!view) return page;
  const Cut cut{side, side, kTile, kTile, kTile, kTile};
  const auto jpegs = CutIntoJpegTiles(*view, cut, 85);
  page.home.resize(jpegs.size());
  for (size_t i = 0; i < page.home.size(); ++i) page.home[i] = static_cast<int32_t>(i);
  std::shuffle(page.home.begin(), page.home.end(), rng);
  for (int32_t k : page.home) {
    TileImage tile;
    DecodeJpeg(jpegs[static_cast<size_t>(k)], tile);
    page.tiles.push_back(std::move(tile));
  }
  return page;
}

void BM_AutoAssembly(benchmark::State& state) {
  const auto side = static_cast<int32_t>(state.range(0));
  const Page page = CutPage(kPhotos[static_cast<size_t>(state.range(1))], side);
  if (page.tiles.empty()) {
    state.SkipWithError("photo missing: apt-get install lomiri-wallpapers-16.04 mate-backgrounds");
    return;
  }
  AutoResult result;
  for (auto _ : state) {
    result = AssembleAutomatically(page.tiles, g_budget);
    benchmark::DoNotOptimize(result);
  }
  // Share of places holding the right tile, to show the work done was the real work.
  int32_t right = 0;
  if (!result.pictures.empty()) {
    const AutoPicture& p = result.pictures.front();
    for (size_t i = 0; i < p.placement.size(); ++i) {
      right += p.placement[i] >= 0 &&
               page.home[static_cast<size_t>(p.placement[i])] == static_cast<int32_t>(i);
    }
  }
  state.counters["right_places"] = static_cast<double>(right) / static_cast<double>(side * side);
}

BENCHMARK(BM_AutoAssembly)
    ->ArgNames({"side", "photo"})
    ->ArgsProduct({{5, 10}, {0, 1, 2, 3}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  constexpr std::string_view kBudget = "--budget=";
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with(kBudget)) {
      const std::string_view value = arg.substr(kBudget.size());
      int64_t ms = 0;
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), ms);
      if (error != std::errc() || end != value.data() + value.size() || ms <= 0) {
        std::fprintf(stderr, "--budget wants a number of milliseconds above 0, not '%s'\n",
                     std::string(value).c_str());
        return 2;
      }
      g_budget = std::chrono::milliseconds(ms);
    } else
      argv[kept++] = argv[i];
  }
  argc = kept;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
