// Pages of tiles for Assemble Automatically: pictures cut into tiles (a narrower last column and a
// shorter last row now and then), stray images, images without pixels and copies of earlier
// tiles, in a shuffled order, under a budget of a few milliseconds. Whatever arrangement it finds,
// every image must be in exactly one picture or unplaced, every picture a full grid whose columns
// share their widths and rows their heights (only the last column narrower, the last row lower),
// every composed picture the placed tiles' own pixels, and the budget kept (in CPU time).
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "assembly/auto_assembly.h"
#include "imaging/tile_image.h"
#include "oracles/auto_rules.h"

namespace {

using tilvex::oracle::Picture;

// Enough for two pictures and strays beside them, and still about a hundred runs a second under
// the sanitizers.
constexpr size_t kMostImages = 40;
constexpr int kLongestSide = 48;
// Past the deadline the search still ends what it is doing: the seam measure, at least one
// greedy run per grid and one refinement round for every group of sizes. On the inputs here that
// took at most 8 ms of CPU under the sanitizers, and a search that never looks at the clock up to
// 730 ms. CPU time, not wall time, so that a busy machine does not count.
constexpr std::chrono::milliseconds kOvershoot{100};

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "auto assembly oracle: %s\n", what.c_str());
  std::abort();
}

class Input {
 public:
  Input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  bool Empty() const { return m_at >= m_size; }
  uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
  int Between(int lo, int hi) { return lo + Byte() % (hi - lo + 1); }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_at = 0;
};

uint32_t Hash(uint32_t a, uint32_t b) {
  uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u + (a << 6) + (a >> 2));
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  return h;
}

// One channel of a drawn picture at (x, y): flat, a gradient, noise or rings, so that seams range
// from telling nothing to telling everything.
uint8_t Draw(uint32_t seed, int style, int x, int y, int channel) {
  const auto c = static_cast<uint32_t>(channel);
  const auto ux = static_cast<uint32_t>(x), uy = static_cast<uint32_t>(y);
  switch (style) {
    case 0:
      return static_cast<uint8_t>(Hash(seed, c));
    case 1:
      return static_cast<uint8_t>(ux * (1 + (seed >> (3 * c) & 7)) +
                                  uy * (1 + (seed >> (3 * c + 9) & 7)) + Hash(seed, c));
    case 2:
      return static_cast<uint8_t>(Hash(seed ^ c, uy * 4096 + ux));
    default:
      return static_cast<uint8_t>((ux * ux + uy * uy * (c + 1)) / (1 + seed % 16) + seed);
  }
}

Picture Drawn(uint32_t seed, int style, int left, int top, int width, int height) {
  Picture p{width, height, tilvex::oracle::Bytes(static_cast<size_t>(width) * height * 3)};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < 3; ++c) {
        p.rgb[(static_cast<size_t>(y) * width + x) * 3 + c] =
            Draw(seed, style, left + x, top + y, c);
      }
    }
  }
  return p;
}

tilvex::TileImage ImageOf(const Picture& picture, bool wide) {
  tilvex::TileImage image;
  if (!image.Create(picture.width, picture.height, 24)) Fail("no memory for a tile");
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const uint8_t* rgb = picture.Pixel(x, y);
      uint8_t* bgr = image.PixelAddress(x, y);
      bgr[0] = rgb[2], bgr[1] = rgb[1], bgr[2] = rgb[0];
    }
  }
  // Images that were assembled before are at 32 bits.
  if (wide) image.ConvertToTrueColor(32);
  return image;
}

double ThreadCpuMilliseconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// CPU time of the search on these images.
double TimedSearch(const std::vector<tilvex::TileImage>& images, std::chrono::milliseconds budget,
                   tilvex::AutoResult* result) {
  const double start = ThreadCpuMilliseconds();
  tilvex::AutoResult found = tilvex::AssembleAutomatically(images, budget);
  const double spent = ThreadCpuMilliseconds() - start;
  if (result != nullptr) *result = std::move(found);
  return spent;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  const std::chrono::milliseconds budget{in.Between(0, 31)};
  const uint8_t shuffle = in.Byte();
  // What each image is in the oracle's eyes: its pixels, or none.
  std::vector<std::optional<Picture>> page;
  std::vector<bool> wide;
  while (!in.Empty() && page.size() < kMostImages) {
    const uint8_t kind = in.Byte();
    const bool wideOnes = kind & 0x80;
    switch (kind % 4) {
      case 0: {  // a picture cut into tiles
        const int rows = in.Between(1, 5), columns = in.Between(1, 5);
        const int width = in.Between(1, kLongestSide), height = in.Between(1, kLongestSide);
        const int lastWidth = in.Between(1, width), lastHeight = in.Between(1, height);
        const uint32_t seed = in.Byte() | uint32_t{in.Byte()} << 8;
        const int style = in.Byte() % 4;
        for (int r = 0; r < rows && page.size() < kMostImages; ++r) {
          for (int c = 0; c < columns && page.size() < kMostImages; ++c) {
            page.push_back(Drawn(seed, style, c * width, r * height,
                                 c == columns - 1 ? lastWidth : width,
                                 r == rows - 1 ? lastHeight : height));
            wide.push_back(wideOnes);
          }
        }
        break;
      }
      case 1: {  // a stray image
        const int width = in.Between(1, kLongestSide), height = in.Between(1, kLongestSide);
        page.push_back(Drawn(in.Byte(), in.Byte() % 4, 0, 0, width, height));
        wide.push_back(wideOnes);
        break;
      }
      case 2:  // a segment that did not decode
        page.emplace_back();
        wide.push_back(false);
        break;
      default:  // the same tile again
        if (!page.empty()) {
          const size_t k = in.Byte() % page.size();
          page.push_back(page[k]);
          wide.push_back(wide[k]);
        }
        break;
    }
  }
  std::vector<size_t> order(page.size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::shuffle(order.begin(), order.end(), std::minstd_rand(shuffle));
  std::vector<std::optional<Picture>> tiles;
  std::vector<tilvex::TileImage> images;
  std::vector<tilvex::oracle::ImageSize> sizes;
  for (size_t k : order) {
    tiles.push_back(page[k]);
    images.push_back(page[k] ? ImageOf(*page[k], wide[k]) : tilvex::TileImage());
    sizes.push_back(page[k] ? tilvex::oracle::ImageSize{page[k]->width, page[k]->height}
                            : tilvex::oracle::ImageSize{});
  }

  tilvex::AutoResult result;
  double spent = TimedSearch(images, budget, &result);
  // On this virtual machine a run now and then takes far more CPU time than the same input does
  // again (108 and 190 ms, where each of those inputs ran in 20 to 90 ms in all when repeated; why
  // was not found): an overrun counts only when two more runs overrun as well.
  const auto limit = static_cast<double>((budget + kOvershoot).count());
  for (int again = 0; again < 2 && spent > limit; ++again) {
    spent = std::min(spent, TimedSearch(images, budget, nullptr));
  }
  if (spent > limit) {
    Fail("took " + std::to_string(spent) + " ms of CPU on a budget of " +
         std::to_string(budget.count()) + " ms");
  }

  std::vector<tilvex::oracle::FoundPicture> found;
  for (const tilvex::AutoPicture& p : result.pictures) {
    found.push_back(
        {p.rows, p.columns, {p.placement.begin(), p.placement.end()}, p.width, p.height});
    if (!(p.confidence >= 0 && p.confidence <= 1)) Fail("confidence out of 0 .. 1");
  }
  const std::vector<int> unplaced(result.unplaced.begin(), result.unplaced.end());
  if (const std::string bad = tilvex::oracle::AutoResultDifference(sizes, found, unplaced);
      !bad.empty()) {
    Fail(bad);
  }
  for (size_t p = 0; p < found.size(); ++p) {
    const tilvex::TileImage composed = tilvex::ComposeAutoPicture(images, result.pictures[p]);
    const Picture want = tilvex::oracle::ComposeFound(tiles, found[p]);
    if (composed.Width() != want.width || composed.Height() != want.height)
      Fail("picture " + std::to_string(p + 1) + " composed at another size");
    for (int y = 0; y < want.height; ++y) {
      for (int x = 0; x < want.width; ++x) {
        const uint8_t* bgr = composed.PixelAddress(x, y);
        const uint8_t* rgb = want.Pixel(x, y);
        if (bgr[0] != rgb[2] || bgr[1] != rgb[1] || bgr[2] != rgb[0]) {
          Fail("picture " + std::to_string(p + 1) + ": pixel (" + std::to_string(x) + ", " +
               std::to_string(y) + ") is not its tile's");
        }
      }
    }
  }
  return 0;
}
