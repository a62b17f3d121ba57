// tilvex-make-corpus: cuts real photographs into puzzles for the automatic assembly's scorer.
//
//   tilvex-make-corpus OUT_DIR [--per-cell N] [--mixed N] [--seed S]
//
// Each puzzle is a folder OUT_DIR/NNNN holding its images in page order (000.jpg, 001.jpg, ...)
// and truth.txt:
//   cell NAME                  grid_tile_quality_even|uneven, or "mixed"
//   picture ROWS COLUMNS PHOTO then ROWS lines of page indices, row by row
//   stray INDEX                an image of no picture (a logo, an icon, a photo, an empty image)
// Single pages: every cell of grid x tile size x quality x even/uneven gets N puzzles. Mixed pages
// hold two pictures, interleaved, and four strays.

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "photo_cut.h"

namespace {

using namespace tilvex::bench;

struct GridSize {
  int32_t rows, columns;
};
constexpr GridSize kGrids[] = {{3, 4}, {4, 6}, {6, 8}, {10, 10}, {1, 6}, {6, 1}};
constexpr GridSize kMixedGrids[] = {{3, 4}, {4, 6}, {6, 8}, {1, 6}, {6, 1}};
constexpr int32_t kTiles[] = {64, 128, 256};
constexpr int kQualities[] = {85, 50};

struct PicturePlan {
  Cut cut;
  int quality = 85;
  size_t photo = 0;
};

struct PageSpec {
  std::string cell;
  std::vector<PicturePlan> pictures;
  bool strays = false;
};

std::string CellName(const GridSize& g, int32_t tile, int quality, bool uneven) {
  return std::to_string(g.rows) + "x" + std::to_string(g.columns) + "_t" + std::to_string(tile) +
         "_q" + std::to_string(quality) + (uneven ? "_uneven" : "_even");
}

// The cut of a grid; an uneven one gets a narrower last column, a shorter last row, or both (a
// single row can only have the former, a single column the latter).
Cut MakeCut(const GridSize& g, int32_t tile, bool uneven, std::mt19937& rng) {
  Cut cut{g.rows, g.columns, tile, tile, tile};
  if (!uneven) return cut;
  int which = std::uniform_int_distribution<int>(0, 2)(rng);
  if (g.rows == 1) which = 0;
  if (g.columns == 1) which = 1;
  std::uniform_int_distribution<int32_t> part(std::max(8, tile / 5), tile - 4);
  if (which != 1) cut.lastWidth = part(rng);
  if (which != 0) cut.lastHeight = part(rng);
  return cut;
}

// Index of a random photo at least as large as the picture.
std::optional<size_t> PickPhoto(const std::vector<std::pair<int32_t, int32_t>>& sizes,
                                const Cut& cut, std::mt19937& rng) {
  std::vector<size_t> fit;
  for (size_t i = 0; i < sizes.size(); ++i) {
    if (sizes[i].first >= cut.Width() && sizes[i].second >= cut.Height()) fit.push_back(i);
  }
  if (fit.empty()) return std::nullopt;
  return fit[std::uniform_int_distribution<size_t>(0, fit.size() - 1)(rng)];
}

class PhotoCache {
 public:
  const Rgb& Get(size_t index) {
    if (m_index != index || !m_photo) {
      m_photo = LoadJpeg(CorpusPhotos()[index]);
      m_index = index;
    }
    return *m_photo;
  }

 private:
  size_t m_index = 0;
  std::optional<Rgb> m_photo;
};

bool WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

std::string Basename(const std::string& path) {
  return std::filesystem::path(path).stem().string();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: tilvex-make-corpus OUT_DIR [--per-cell N] [--mixed N] [--seed S]\n";
    return 2;
  }
  const std::filesystem::path out = argv[1];
  int perCell = 8, mixed = 48;
  uint32_t seed = 2026;
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    const int value = std::stoi(argv[i + 1]);
    if (option == "--per-cell")
      perCell = value;
    else if (option == "--mixed")
      mixed = value;
    else if (option == "--seed")
      seed = static_cast<uint32_t>(value);
  }

  // Photo sizes, read once, so that each picture can go to a photo large enough for it.
  std::vector<std::pair<int32_t, int32_t>> sizes;
  for (const std::string& path : CorpusPhotos()) {
    const auto photo = LoadJpeg(path);
    if (!photo) {
      std::cerr << "tilvex-make-corpus: cannot read " << path
                << " (apt-get install lomiri-wallpapers-16.04 lomiri-wallpapers-20.04 "
                   "mate-backgrounds)\n";
      return 1;
    }
    sizes.emplace_back(photo->width, photo->height);
  }

  std::mt19937 rng(seed);
  std::vector<PageSpec> pages;
  for (const GridSize& g : kGrids) {
    for (int32_t tile : kTiles) {
      for (int quality : kQualities) {
        for (bool uneven : {false, true}) {
          for (int k = 0; k < perCell; ++k) {
            PageSpec page{CellName(g, tile, quality, uneven), {}, false};
            PicturePlan picture{MakeCut(g, tile, uneven, rng), quality, 0};
            const auto photo = PickPhoto(sizes, picture.cut, rng);
            if (!photo) continue;
            picture.photo = *photo;
            page.pictures.push_back(picture);
            pages.push_back(std::move(page));
          }
        }
      }
    }
  }
  for (int k = 0; k < mixed; ++k) {
    PageSpec page{"mixed", {}, true};
    for (int p = 0; p < 2; ++p) {
      // Grids up to 6 x 8, so that a page stays within 100 images.
      const GridSize grid = kMixedGrids[std::uniform_int_distribution<size_t>(0, 4)(rng)];
      const int32_t tile = kTiles[std::uniform_int_distribution<size_t>(0, 2)(rng)];
      const bool uneven = std::uniform_int_distribution<int>(0, 1)(rng) == 1;
      PicturePlan picture{MakeCut(grid, tile, uneven, rng),
                          kQualities[std::uniform_int_distribution<size_t>(0, 1)(rng)], 0};
      std::optional<size_t> photo;
      do {
        photo = PickPhoto(sizes, picture.cut, rng);
      } while (photo && p == 1 && *photo == page.pictures[0].photo);
      if (!photo) continue;
      picture.photo = *photo;
      page.pictures.push_back(picture);
    }
    if (!page.pictures.empty()) pages.push_back(std::move(page));
  }

  // Single pages in photo order, so each photo is decoded about once.
  std::vector<size_t> order(pages.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&pages](size_t a, size_t b) {
    return pages[a].pictures[0].photo < pages[b].pictures[0].photo;
  });
  PhotoCache cache;
  std::filesystem::create_directories(out);
  for (size_t n : order) {
    const PageSpec& page = pages[n];
    std::mt19937 pageRng(seed + 7919u * static_cast<uint32_t>(n + 1));
    // Every image of the page with what it is: (picture, place) or (-1, stray number).
    struct Item {
      std::vector<uint8_t> jpeg;
      int picture, place;
    };
    std::vector<Item> items;
    std::vector<int32_t> tileWidths, tileHeights;
    for (size_t p = 0; p < page.pictures.size(); ++p) {
      const PicturePlan& plan = page.pictures[p];
      const auto view =
          RandomView(cache.Get(plan.photo), plan.cut.Width(), plan.cut.Height(), pageRng);
      if (!view) continue;
      auto tiles = CutIntoJpegTiles(*view, plan.cut, plan.quality);
      for (size_t k = 0; k < tiles.size(); ++k)
        items.push_back({std::move(tiles[k]), static_cast<int>(p), static_cast<int>(k)});
      tileWidths.insert(tileWidths.end(), {plan.cut.tile, plan.cut.lastWidth});
      tileHeights.insert(tileHeights.end(), {plan.cut.tile, plan.cut.lastHeight});
    }
    if (page.strays) {
      // A logo, an icon and a photo that is not a tile, none sharing a side's length with a tile,
      // and an image that does not decode.
      auto freeSize = [&](int32_t lo, int32_t hi, std::vector<int32_t>& taken) {
        int32_t v;
        do {
          v = std::uniform_int_distribution<int32_t>(lo, hi)(pageRng);
        } while (std::find(taken.begin(), taken.end(), v) != taken.end());
        taken.push_back(v);
        return v;
      };
      const Rgb& photo =
          cache.Get(std::uniform_int_distribution<size_t>(0, sizes.size() - 1)(pageRng));
      const std::pair<int32_t, int32_t> strays[] = {
          {freeSize(120, 320, tileWidths), freeSize(24, 80, tileHeights)},
          {freeSize(16, 48, tileWidths), 0},
          {freeSize(160, 400, tileWidths), freeSize(120, 300, tileHeights)}};
      int number = 0;
      for (auto [w, h] : strays) {
        if (h == 0) h = w;
        const auto view = RandomView(photo, w, h, pageRng);
        if (view) items.push_back({EncodeJpeg(*view, 85), -1, number++});
      }
      items.push_back(
          {std::vector<uint8_t>{'n', 'o', 't', ' ', 'a', ' ', 'j', 'p', 'e', 'g'}, -1, number++});
    }
    std::shuffle(items.begin(), items.end(), pageRng);

    char name[32];
    std::snprintf(name, sizeof name, "%04zu", n);
    const std::filesystem::path dir = out / name;
    std::filesystem::create_directories(dir);
    std::ofstream truth(dir / "truth.txt");
    truth << "cell " << page.cell << "\n";
    for (size_t p = 0; p < page.pictures.size(); ++p) {
      const Cut& cut = page.pictures[p].cut;
      truth << "picture " << cut.rows << " " << cut.columns << " "
            << Basename(CorpusPhotos()[page.pictures[p].photo]) << "\n";
      std::vector<int> at(static_cast<size_t>(cut.rows * cut.columns), -1);
      for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].picture == static_cast<int>(p))
          at[static_cast<size_t>(items[i].place)] = static_cast<int>(i);
      }
      for (int32_t r = 0; r < cut.rows; ++r) {
        for (int32_t c = 0; c < cut.columns; ++c)
          truth << (c ? " " : "") << at[static_cast<size_t>(r * cut.columns + c)];
        truth << "\n";
      }
    }
    for (size_t i = 0; i < items.size(); ++i) {
      if (items[i].picture < 0) truth << "stray " << i << "\n";
      char file[32];
      std::snprintf(file, sizeof file, "%03zu.jpg", i);
      if (!WriteFile(dir / file, items[i].jpeg)) {
        std::cerr << "tilvex-make-corpus: cannot write " << (dir / file) << "\n";
        return 1;
      }
    }
  }
  std::cout << pages.size() << " puzzles in " << out << "\n";
  return 0;
}
