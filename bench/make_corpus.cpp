// tilvex-make-corpus: cuts real photographs into puzzles for the automatic assembly's scorer.
//
//   tilvex-make-corpus OUT_DIR --set tune|tune2|held [--per-cell N] [--mixed N] [--seed S]
//                      [--photos LIST]
//   tilvex-make-corpus --page PLAN --obml OUT.obml [--photo NAME|PATH] [--set tune|tune2|held]
//                      [--seed S] [--photos LIST]
//   tilvex-make-corpus --puzzle DIR --obml OUT.obml
//
// The photos are those of LIST (bench/photos.txt by default) in the chosen set; a puzzle never
// mixes the sets. Each puzzle is a folder OUT_DIR/NNNN holding its images in page order (000.jpg,
// 001.jpg, ...) and truth.txt:
//   cell NAME                  grid_tile_quality_even|uneven, or mixed_KIND
//   picture ROWS COLUMNS PHOTO then ROWS lines of page indices, row by row
//   stray INDEX KIND           an image of no picture: photo WxH, flat WxH or undecodable
// Single pages: every cell of grid x tile size x quality x even/uneven gets N puzzles. Mixed pages
// come in the kinds of kMixedKinds, in turn.
//
// --page writes one page as a page file (each image one JFIF segment, in page order, in
// page-like markup) and its truth beside it (OUT.truth.txt). PLAN is a comma-separated list of
//   RxC:W[xH][:uneven|:last=WxH][:qN]   a picture of R x C tiles of W x H (default quality 85)
//   photo:WxH  flat:WxH  undecodable    a stray
// e.g. "3x2:128x64:uneven:q40,4x3:64:uneven:q40,photo:128x64,photo:1x1".
// --puzzle writes a puzzle of a corpus as a page file the same way, with its truth beside it.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "photo_cut.h"

namespace {

using namespace tilvex::bench;

// The number of tiles down and across a picture. Places in a picture count row by row, so row 1,
// column 2 of a 3x4 grid is place 1 * 4 + 2 = 6.
struct GridSize {
  int32_t rows, columns;
};
// Grids of the single-picture cells. Nine grids times four tile sizes, three qualities and
// even/uneven make 216 cells, so one more grid adds 24. The grids with a single row or column
// limit which way MakeCut can make them uneven.
constexpr GridSize kGrids[] = {{3, 4}, {4, 6}, {6, 8}, {10, 10}, {1, 6},
                               {6, 1}, {2, 2}, {2, 1}, {1, 2}};
constexpr GridSize kMixedGrids[] = {{3, 4}, {4, 6}, {6, 8}, {1, 6}, {6, 1}, {2, 2}};
struct TileSize {
  int32_t width, height;
};
// Tile sizes for the single cells and for mixed pages. No size may fill the whole table: the
// two_sizes kind in PlanMixed redraws until it gets a second size that differs from the first.
constexpr TileSize kTiles[] = {{64, 64}, {128, 128}, {256, 256}, {128, 64}};
constexpr int kQualities[] = {85, 50, 30};
// PlanMixed compares against these exact strings. A name added here without a branch there yields
// a page with no images, which main drops.
constexpr const char* kMixedKinds[] = {"same_size", "two_sizes",   "tile_strays", "one_pixel",
                                       "flat",      "only_strays", "four_kinds"};

// A picture to be cut: its geometry, its JPEG quality and its source as an index into
// Photos::list.
struct PicturePlan {
  Cut cut;
  int quality = 85;
  size_t photo = 0;
};

// An image outside the pictures. The photo index has meaning just for the kind "photo"; the other
// kinds store 0 there, which must not be read as a source.
struct StrayPlan {
  std::string kind;  // photo, flat or undecodable
  int32_t width = 0, height = 0;
  size_t photo = 0;
};

// What a page will hold, decided before a pixel is cut. Positions in both vectors matter:
// RenderPage derives look seeds from them and stores them in each Item, and Truth uses them to
// look the plans up again.
struct PagePlan {
  std::string cell;
  std::vector<PicturePlan> pictures;
  std::vector<StrayPlan> strays;
};

// Uniform choice. The vector must not be empty, since size() - 1 would wrap around to a huge
// bound. The result refers into the vector, so a caller passing a temporary has to copy it within
// the same expression.
template <typename T>
const T& Pick(const std::vector<T>& from, std::mt19937& rng) {
  return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(rng)];
}

std::string TileName(const TileSize& t) {
  return t.width == t.height ? std::to_string(t.width)
                             : std::to_string(t.width) + "x" + std::to_string(t.height);
}

// Builds the label for the truth file, for example 3x4_t128x64_q50_uneven, or 3x4_t64_q85_even for
// a square tile.
std::string CellName(const GridSize& g, const TileSize& tile, int quality, bool uneven) {
  return std::to_string(g.rows) + "x" + std::to_string(g.columns) + "_t" + TileName(tile) + "_q" +
         std::to_string(quality) + (uneven ? "_uneven" : "_even");
}

// The cut of a grid; an uneven one gets a narrower last column, a shorter last row, or both (a
// single row can only have the former, a single column the latter).
Cut MakeCut(const GridSize& g, const TileSize& tile, bool uneven, std::mt19937& rng) {
  // The last column and last row start out at the full tile size, which is what an even cut means;
  // the uneven branch below shrinks one or both.
  Cut cut{g.rows, g.columns, tile.width, tile.height, tile.width, tile.height};
  if (!uneven) return cut;
  // 0 narrows the last column, 1 shortens the last row and 2 does both. The two overrides below
  // keep single-row and single-column grids from a choice that would resize their whole row or
  // column.
  int which = std::uniform_int_distribution<int>(0, 2)(rng);
  if (g.rows == 1) which = 0;
  if (g.columns == 1) which = 1;
  // A partial side lies between a fifth of the full one, but no less than 8, and 4 pixels short of
  // it: 12 to 60 for a side of 64, 51 to 252 for 256.
  auto part = [&rng](int32_t side) {
    return std::uniform_int_distribution<int32_t>(std::max(8, side / 5), side - 4)(rng);
  };
  if (which != 1) cut.lastWidth = part(tile.width);
  if (which != 0) cut.lastHeight = part(tile.height);
  return cut;
}

// The photo list with what planning needs to know about it. sizes runs parallel to list, with 0x0
// for photos that were not read, so choices go through inSet.
struct Photos {
  std::vector<PhotoEntry> list;
  std::vector<std::pair<int32_t, int32_t>> sizes;
  std::vector<size_t> inSet;  // indices of the chosen set

  // A random photo of the set at least width x height, other than `not`.
  std::optional<size_t> Fitting(int32_t width, int32_t height, std::mt19937& rng,
                                std::optional<size_t> other = std::nullopt) const {
    std::vector<size_t> fit;
    for (size_t i : inSet) {
      // An empty `other` compares unequal to every index, so without an exclusion no photo is
      // ruled out by that test.
      if (sizes[i].first >= width && sizes[i].second >= height && other != i) fit.push_back(i);
    }
    if (fit.empty()) return std::nullopt;
    return Pick(fit, rng);
  }
};

// Keeps the last decoded photo, so a run of requests for the same index decodes it once. The
// reference from Get lasts until a call with another index replaces the photo. The Photos object
// is held by reference and must outlive the cache.
class PhotoCache {
 public:
  explicit PhotoCache(const Photos& photos) : m_photos(photos) {}
  const Rgb& Get(size_t index) {
    // The second test is needed for the first call: m_index starts at 0, so Get(0) would otherwise
    // look like a hit with nothing loaded.
    if (m_index != index || !m_photo) {
      m_photo = LoadPhoto(m_photos.list[index].path);
      m_index = index;
    }
    return *m_photo;
  }

 private:
  const Photos& m_photos;
  size_t m_index = 0;
  std::optional<Rgb> m_photo;
};

// A stray photo no side of which is as long as one of `taken`, from a photo of the set.
std::optional<StrayPlan> FreeStray(const Photos& photos, int32_t wLo, int32_t wHi, int32_t hLo,
                                   int32_t hHi, std::vector<int32_t>& taken, std::mt19937& rng) {
  // Redraws until the length is unused, then records it, so later sides and later strays avoid it
  // too. The loop needs a free value in the range: the narrowest one in use, 16 to 48, has 33,
  // while two pictures record at most eight lengths.
  auto freeSize = [&](int32_t lo, int32_t hi) {
    int32_t v;
    do {
      v = std::uniform_int_distribution<int32_t>(lo, hi)(rng);
    } while (std::find(taken.begin(), taken.end(), v) != taken.end());
    taken.push_back(v);
    return v;
  };
  const int32_t w = freeSize(wLo, wHi);
  // A lower height bound of 0 asks for a square. The height then repeats the width on purpose and
  // skips the check, which would reject it because the width has just been recorded.
  const int32_t h = hLo == 0 ? w : freeSize(hLo, hHi);
  const auto photo = photos.Fitting(w, h, rng);
  if (!photo) return std::nullopt;
  return StrayPlan{"photo", w, h, *photo};
}

// A logo, an icon and a photo that is not a tile, none sharing a side's length with a tile of
// `pictures`, and an image that does not decode.
void AddUsualStrays(PagePlan& page, const Photos& photos, std::mt19937& rng) {
  std::vector<int32_t> taken;
  // Full and partial tile sides are both recorded, widths and heights together, so a stray's width
  // cannot equal a tile's height either. A page without pictures starts with nothing taken.
  for (const PicturePlan& p : page.pictures) {
    taken.insert(taken.end(),
                 {p.cut.tileWidth, p.cut.lastWidth, p.cut.tileHeight, p.cut.lastHeight});
  }
  // Elements of a braced list are evaluated left to right, so the three draws happen in this order
  // and each sees the lengths taken by those before it.
  for (auto stray : {FreeStray(photos, 120, 320, 24, 80, taken, rng),
                     FreeStray(photos, 16, 48, 0, 0, taken, rng),
                     FreeStray(photos, 160, 400, 120, 300, taken, rng)}) {
    // A stray for which no photo was large enough is left out, so a page can have fewer than the
    // usual four.
    if (stray) page.strays.push_back(*stray);
  }
  page.strays.push_back({"undecodable", 0, 0, 0});
}

// Plans one picture. The cut comes first because its overall size, partial tiles included, decides
// which photos are large enough. Without such a photo the result is empty and callers leave the
// picture out.
std::optional<PicturePlan> PlanPicture(const Photos& photos, const GridSize& grid,
                                       const TileSize& tile, bool uneven, int quality,
                                       std::mt19937& rng,
                                       std::optional<size_t> other = std::nullopt) {
  PicturePlan plan{MakeCut(grid, tile, uneven, rng), quality, 0};
  const auto photo = photos.Fitting(plan.cut.Width(), plan.cut.Height(), rng, other);
  if (!photo) return std::nullopt;
  plan.photo = *photo;
  return plan;
}

// A mixed page of one kind: pictures of random grids, tile sizes, qualities and evenness.
PagePlan PlanMixed(const std::string& kind, const Photos& photos, std::mt19937& rng) {
  PagePlan page{"mixed_" + kind, {}, {}};
  // Pick returns a reference into the temporary vector, but this lambda returns by value, so the
  // copy is made before the vector is gone. Declaring a reference return type here would leave it
  // dangling.
  auto grid = [&rng] {
    return Pick(std::vector(std::begin(kMixedGrids), std::end(kMixedGrids)), rng);
  };
  auto tile = [&rng] { return Pick(std::vector(std::begin(kTiles), std::end(kTiles)), rng); };
  auto quality = [&rng] {
    return Pick(std::vector(std::begin(kQualities), std::end(kQualities)), rng);
  };
  auto coin = [&rng] { return std::uniform_int_distribution<int>(0, 1)(rng) == 1; };
  auto add = [&](const GridSize& g, const TileSize& t, bool uneven, int q) {
    // The first picture's photo is excluded for the later ones, so two pictures on a page do not
    // come from the same photo.
    std::optional<size_t> other;
    if (!page.pictures.empty()) other = page.pictures[0].photo;
    if (auto p = PlanPicture(photos, g, t, uneven, q, rng, other)) page.pictures.push_back(*p);
  };
  auto tileStray = [&](const TileSize& t) {
    // No photo is excluded here, so a stray of exactly a tile's size may even come from the photo
    // that a picture of the page is cut from.
    const auto photo = photos.Fitting(t.width, t.height, rng);
    if (photo) page.strays.push_back({"photo", t.width, t.height, *photo});
  };
  if (kind == "same_size") {
    // One tile size serves both pictures, so full tile dimensions cannot tell them apart; grid,
    // evenness and quality are drawn separately for each.
    const TileSize t = tile();
    add(grid(), t, coin(), quality());
    add(grid(), t, coin(), quality());
    AddUsualStrays(page, photos, rng);
  } else if (kind == "two_sizes") {
    const TileSize a = tile();
    TileSize b;
    // Sizes count as different when one side differs, so 128x128 and 128x64 may meet on a page
    // although they share a width.
    do b = tile();
    while (b.width == a.width && b.height == a.height);
    add(grid(), a, coin(), quality());
    add(grid(), b, coin(), quality());
    AddUsualStrays(page, photos, rng);
  } else if (kind == "tile_strays") {
    const TileSize t = tile();
    add(grid(), t, coin(), quality());
    tileStray(t);
    tileStray(t);
  } else if (kind == "one_pixel") {
    add(grid(), tile(), coin(), quality());
    // One pixel fits in any photo, so the source is picked from the set directly, without the size
    // filter of Fitting.
    page.strays.push_back({"photo", 1, 1, Pick(photos.inSet, rng)});
    AddUsualStrays(page, photos, rng);
  } else if (kind == "flat") {
    const TileSize t = tile();
    add(grid(), t, coin(), quality());
    // The plain image has exactly the tile's size, so its dimensions alone do not give it away as
    // a stray.
    page.strays.push_back({"flat", t.width, t.height, 0});
  } else if (kind == "only_strays") {
    tileStray(tile());
    page.strays.push_back({"photo", 1, 1, Pick(photos.inSet, rng)});
    page.strays.push_back({"flat", 64, 64, 0});
    AddUsualStrays(page, photos, rng);
  } else if (kind == "four_kinds") {
    // Grids and tile sizes are fixed here: both pictures have full tiles 64 high, and the stray
    // matches the full tiles of the first. Only the quality, the uneven cuts and the photos vary.
    add({3, 2}, {128, 64}, true, quality());
    add({4, 3}, {64, 64}, true, quality());
    tileStray({128, 64});
    page.strays.push_back({"photo", 1, 1, Pick(photos.inSet, rng)});
  }
  return page;
}

// Every image of a page with what it is: (picture, place) or (-1, stray number).
struct Item {
  std::vector<uint8_t> jpeg;
  // place indexes the picture's tiles row by row, or page.strays when picture is -1. Truth depends
  // on it to undo the shuffle.
  int picture, place;
};

// What a stray is; a photo's with the photo it was cut from, for its credit.
std::string StrayName(const StrayPlan& s, const Photos& photos) {
  if (s.kind == "undecodable") return s.kind;
  std::string name = s.kind + " " + std::to_string(s.width) + "x" + std::to_string(s.height);
  // A flat image is given photo index 0 as filler, so adding a name for it would credit a photo it
  // did not come from.
  if (s.kind == "photo") name += " " + photos.list[s.photo].Name();
  return name;
}

// Turns a plan into encoded images in page order. The generator belongs to the page and is seeded
// by pageSeed alone, so a page's content does not depend on when it is rendered; main relies on
// this to write pages in another order than planned. The result is empty if a view cannot be taken
// from a photo.
std::optional<std::vector<Item>> RenderPage(const PagePlan& page, const Photos& photos,
                                            PhotoCache& cache, uint32_t pageSeed) {
  std::mt19937 rng(pageSeed);
  std::vector<Item> items;
  for (size_t p = 0; p < page.pictures.size(); ++p) {
    const PicturePlan& plan = page.pictures[p];
    auto view = RandomView(cache.Get(plan.photo), plan.cut.Width(), plan.cut.Height(), rng);
    if (!view) return std::nullopt;
    ApplyLook(*view, photos.list[plan.photo].look, pageSeed + static_cast<uint32_t>(p));
    // The index k becomes the tile's place, which Truth reads as row * columns + column, so the
    // tiles have to arrive row by row.
    auto tiles = CutIntoJpegTiles(*view, plan.cut, plan.quality);
    for (size_t k = 0; k < tiles.size(); ++k)
      items.push_back({std::move(tiles[k]), static_cast<int>(p), static_cast<int>(k)});
  }
  for (size_t s = 0; s < page.strays.size(); ++s) {
    const StrayPlan& stray = page.strays[s];
    std::vector<uint8_t> bytes;
    if (stray.kind == "undecodable") {
      bytes = {'n', 'o', 't', ' ', 'a', ' ', 'j', 'p', 'e', 'g'};
    } else if (stray.kind == "flat") {
      // The cast comes before the multiplication, so the byte count is computed in size_t and not
      // in 32-bit int, where a large plan size would overflow.
      Rgb flat{stray.width, stray.height,
               std::vector<uint8_t>(static_cast<size_t>(stray.width) * stray.height * 3)};
      const uint8_t colour[3] = {static_cast<uint8_t>(rng() % 256),
                                 static_cast<uint8_t>(rng() % 256),
                                 static_cast<uint8_t>(rng() % 256)};
      // Pixels are three consecutive bytes, so i % 3 selects the channel and gives every pixel the
      // same colour.
      for (size_t i = 0; i < flat.pixels.size(); ++i) flat.pixels[i] = colour[i % 3];
      bytes = EncodeJpeg(flat, 85);
    } else {
      auto view = RandomView(cache.Get(stray.photo), stray.width, stray.height, rng);
      if (!view) return std::nullopt;
      // The offset of 1000 keeps stray look seeds apart from those of the pictures, which count up
      // from pageSeed itself.
      ApplyLook(*view, photos.list[stray.photo].look, pageSeed + 1000u + static_cast<uint32_t>(s));
      bytes = EncodeJpeg(*view, 85);
    }
    items.push_back({std::move(bytes), -1, static_cast<int>(s)});
  }
  // From here on an item's position is its page index. Truth and the numbered image files must
  // both use this shuffled order, or the answers would point at the wrong images.
  std::shuffle(items.begin(), items.end(), rng);
  return items;
}

// Describes the rendered page by inverting the shuffle. If items 0 to 3 hold places 2, 0, 3, 1 of
// a 2x2 picture, `at` becomes 1, 3, 0, 2 and the lines read "1 3" and "0 2".
std::string Truth(const PagePlan& page, const Photos& photos, const std::vector<Item>& items) {
  std::ostringstream truth;
  truth << "cell " << page.cell << "\n";
  for (size_t p = 0; p < page.pictures.size(); ++p) {
    const Cut& cut = page.pictures[p].cut;
    truth << "picture " << cut.rows << " " << cut.columns << " "
          << photos.list[page.pictures[p].photo].Name() << "\n";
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
    if (items[i].picture < 0)
      truth << "stray " << i << " "
            << StrayName(page.strays[static_cast<size_t>(items[i].place)], photos) << "\n";
  }
  return truth.str();
}

bool WriteFile(const std::filesystem::path& path, const void* bytes, size_t size) {
  std::ofstream out(path, std::ios::binary);
  out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
  // A file that could not be opened leaves the stream failed, the write then does nothing, and the
  // caller gets false.
  return static_cast<bool>(out);
}

// One element of a --page PLAN.
bool ParsePlanItem(const std::string& text, const Photos& photos, std::optional<size_t> photo,
                   std::mt19937& rng, PagePlan& page, std::string& error) {
  std::vector<std::string> parts;
  std::istringstream in(text);
  for (std::string part; std::getline(in, part, ':');) parts.push_back(part);
  // Reads "128x64" as two numbers and "64" as 64x64, because h is preset to w. "128x" and
  // "128x64y" are refused, as are values below 1. The same parser reads grids, so "3" means 3x3.
  auto size = [](const std::string& s, int32_t& w, int32_t& h) {
    char x = 0, extra = 0;
    std::istringstream in(s);
    if (!(in >> w) || w < 1) return false;
    h = w;
    if (in >> x) return x == 'x' && (in >> h) && h >= 1 && !(in >> extra);
    return true;
  };
  // A photo named with --photo is the source for everything on the page. If it is too small the
  // item fails and no other photo is substituted.
  auto source = [&](int32_t w, int32_t h) -> std::optional<size_t> {
    if (photo) {
      if (photos.sizes[*photo].first >= w && photos.sizes[*photo].second >= h) return photo;
      return std::nullopt;
    }
    return photos.Fitting(w, h, rng);
  };
  // Two commas in a row in the plan give an empty text, which splits into no parts; parts[0] below
  // needs this check.
  if (parts.empty()) {
    error = "empty item";
    return false;
  }
  if (parts[0] == "undecodable" && parts.size() == 1) {
    page.strays.push_back({"undecodable", 0, 0, 0});
    return true;
  }
  int32_t w = 0, h = 0;
  // A malformed stray such as "photo:12x" does not match here and falls through to the picture
  // test, which refuses "photo" as a grid and reports the accepted forms.
  if ((parts[0] == "photo" || parts[0] == "flat") && parts.size() == 2 && size(parts[1], w, h)) {
    const auto from = parts[0] == "photo" ? source(w, h) : std::optional<size_t>(0);
    if (!from) {
      error = "no photo of the set is " + parts[1] + " or larger";
      return false;
    }
    page.strays.push_back({parts[0], w, h, *from});
    return true;
  }
  GridSize grid{};
  TileSize tile{};
  if (parts.size() < 2 || !size(parts[0], grid.rows, grid.columns) ||
      !size(parts[1], tile.width, tile.height)) {
    error = "not a picture (RxC:W[xH]...), photo:WxH, flat:WxH or undecodable: " + text;
    return false;
  }
  PicturePlan plan{MakeCut(grid, tile, false, rng), 85, 0};
  // Options apply left to right and later ones win: "uneven" builds a new cut and so discards an
  // earlier "last=". The last= and qN branches have empty bodies because their conditions already
  // store the values; a value that fails its check ends in the error branch, where the plan is
  // abandoned.
  for (size_t i = 2; i < parts.size(); ++i) {
    if (parts[i] == "uneven") {
      plan.cut = MakeCut(grid, tile, true, rng);
    } else if (parts[i].starts_with("last=") &&
               size(parts[i].substr(5), plan.cut.lastWidth, plan.cut.lastHeight) &&
               plan.cut.lastWidth <= tile.width && plan.cut.lastHeight <= tile.height) {
    } else if (parts[i].size() > 1 && parts[i][0] == 'q' &&
               (plan.quality = std::atoi(parts[i].c_str() + 1)) >= 1 && plan.quality <= 100) {
    } else {
      error =
          "in " + text + ": expected uneven, last=WxH (at most the tile) or qN, not " + parts[i];
      return false;
    }
  }
  // The source is chosen after the options, since they can change the size that the photo has to
  // cover.
  const auto from = source(plan.cut.Width(), plan.cut.Height());
  if (!from) {
    error = "no photo of the set is large enough for " + text;
    return false;
  }
  plan.photo = *from;
  page.pictures.push_back(plan);
  return true;
}

int Usage() {
  std::cerr << "usage: tilvex-make-corpus OUT_DIR --set tune|tune2|held [--per-cell N] [--mixed N] "
               "[--seed S] [--photos LIST]\n"
               "       tilvex-make-corpus --page PLAN --obml OUT.obml [--photo NAME|PATH] "
               "[--set tune|tune2|held] [--seed S] [--photos LIST]\n"
               "       tilvex-make-corpus --puzzle DIR --obml OUT.obml\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path out, obml;
  std::string set, plan, photoName, puzzle, listPath = DefaultPhotoList();
  // With these defaults a corpus has at most 216 * 6 = 1296 single puzzles plus 70 mixed ones, ten
  // of each of the seven kinds. A count of zero or less plans none.
  int perCell = 6, mixed = 70;
  uint32_t seed = 2026;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (!option.starts_with("--")) {
      if (!out.empty()) return Usage();
      out = option;
      continue;
    }
    // Every option takes a value, so one at the end of the line is an error. That includes --help,
    // which ends in the usage text this way.
    if (i + 1 >= argc) return Usage();
    const std::string value = argv[++i];
    try {
      if (option == "--per-cell")
        perCell = std::stoi(value);
      else if (option == "--mixed")
        mixed = std::stoi(value);
      else if (option == "--seed")
        seed = static_cast<uint32_t>(std::stoul(value));
      else if (option == "--set")
        set = value;
      else if (option == "--photos")
        listPath = value;
      else if (option == "--page")
        plan = value;
      else if (option == "--obml")
        obml = value;
      else if (option == "--photo")
        photoName = value;
      else if (option == "--puzzle")
        puzzle = value;
      else
        return Usage();
    } catch (const std::exception&) {
      std::cerr << "tilvex-make-corpus: " << option << " needs a number, not " << value << "\n";
      return 2;
    }
  }
  std::filesystem::path truthPath = obml;
  // Replaces the last extension, so pages/a.obml gets its truth in pages/a.truth.txt.
  truthPath.replace_extension(".truth.txt");
  // This mode reads a finished puzzle and needs neither a photo list nor a set, so it is handled
  // before those are checked.
  if (!puzzle.empty()) {
    if (obml.empty() || !out.empty() || !plan.empty()) return Usage();
    const auto images = ReadPuzzleImages(puzzle);
    // With an error code the copy reports failure by returning false instead of throwing, so it
    // shares the message below. It runs after the page file has been written successfully.
    std::error_code error;
    if (images.empty() || !WritePageFile(obml.string(), images) ||
        !std::filesystem::copy_file(std::filesystem::path(puzzle) / "truth.txt", truthPath,
                                    std::filesystem::copy_options::overwrite_existing, error)) {
      std::cerr << "tilvex-make-corpus: cannot make " << obml << " and " << truthPath << " of "
                << puzzle << "\n";
      return 1;
    }
    std::cout << images.size() << " images in " << obml << ", truth in " << truthPath << "\n";
    return 0;
  }
  const bool onePage = !plan.empty();
  // The two remaining modes exclude each other's output: one page needs --obml and no folder, a
  // corpus needs a folder and no --obml.
  if (onePage ? (obml.empty() || !out.empty()) : (out.empty() || !obml.empty())) return Usage();
  const bool knownSet = set == "tune" || set == "tune2" || set == "held";
  // A corpus must name its set. A single page may leave it out and then draws on the whole list.
  if (!onePage && !knownSet) return Usage();
  if (!set.empty() && !knownSet) return Usage();

  std::string error;
  Photos photos;
  if (auto list = ReadPhotoList(listPath, error)) {
    photos.list = std::move(*list);
  } else {
    std::cerr << "tilvex-make-corpus: " << error << "\n";
    return 1;
  }
  std::optional<size_t> photo;
  if (!photoName.empty()) {
    for (size_t i = 0; i < photos.list.size() && !photo; ++i) {
      if (photos.list[i].Name() == photoName) photo = i;
    }
    // A name in the list wins over a file of the same name. A file from outside is appended as an
    // entry of its own, so the rest of the program can refer to it by index like the others.
    if (!photo && std::filesystem::exists(photoName)) {
      photos.list.push_back({"-", photoName, set.empty() ? "tune" : set, "-", "none", "-",
                             std::filesystem::path(photoName).stem().string()});
      photo = photos.list.size() - 1;
    }
    if (!photo) {
      std::cerr << "tilvex-make-corpus: " << photoName << " is no photo of " << listPath
                << " nor a file\n";
      return 1;
    }
  }
  // Photo sizes, read once, so that each picture can go to a photo large enough for it.
  for (size_t i = 0; i < photos.list.size(); ++i) {
    const PhotoEntry& e = photos.list[i];
    // A named photo is the only one read, whatever its set, and the others stay out of inSet.
    const bool wanted = photo ? i == *photo : set.empty() || e.set == set;
    std::pair<int32_t, int32_t> size{0, 0};
    if (wanted) {
      const auto image = LoadPhoto(e.path);
      if (!image) {
        std::cerr << "tilvex-make-corpus: cannot read " << e.path << " (apt-get install "
                  << e.package << ")\n";
        return 1;
      }
      size = {image->width, image->height};
      photos.inSet.push_back(i);
    }
    // Pushed for unread photos as well, as 0x0, so that sizes[i] keeps belonging to list[i].
    photos.sizes.push_back(size);
  }

  // This generator makes the planning choices. Rendering uses seeds derived per page, so drawing
  // more numbers there does not change the plans.
  std::mt19937 rng(seed);
  PhotoCache cache(photos);
  if (onePage) {
    PagePlan page{"page", {}, {}};
    std::istringstream in(plan);
    for (std::string item; std::getline(in, item, ',');) {
      if (!ParsePlanItem(item, photos, photo, rng, page, error)) {
        std::cerr << "tilvex-make-corpus: --page: " << error << "\n";
        return 2;
      }
    }
    const auto items = RenderPage(page, photos, cache, seed + 7919u);
    // A failed render leaves items empty, so it must not be dereferenced before the check below,
    // which tests it first and then writes the page and its truth.
    const std::string truth = items ? Truth(page, photos, *items) : "";
    std::vector<std::vector<uint8_t>> images;
    if (items) {
      for (const Item& item : *items) images.push_back(item.jpeg);
    }
    if (!items || !WritePageFile(obml.string(), images) ||
        !WriteFile(truthPath, truth.data(), truth.size())) {
      std::cerr << "tilvex-make-corpus: cannot write " << obml << " and " << truthPath << "\n";
      return 1;
    }
    std::cout << items->size() << " images in " << obml << ", truth in " << truthPath << "\n";
    return 0;
  }

  std::vector<PagePlan> pages;
  for (const GridSize& g : kGrids) {
    for (const TileSize& tile : kTiles) {
      for (int quality : kQualities) {
        for (bool uneven : {false, true}) {
          for (int k = 0; k < perCell; ++k) {
            auto picture = PlanPicture(photos, g, tile, uneven, quality, rng);
            // A combination too large for the set's photos is skipped, so a cell may end up with
            // fewer puzzles than asked for, or none.
            if (picture) pages.push_back({CellName(g, tile, quality, uneven), {*picture}, {}});
          }
        }
      }
    }
  }
  for (int k = 0; k < mixed; ++k) {
    PagePlan page =
        PlanMixed(kMixedKinds[static_cast<size_t>(k) % std::size(kMixedKinds)], photos, rng);
    // Empty pages must not get through: firstPhoto takes the first stray of a page without
    // pictures.
    if (!page.pictures.empty() || !page.strays.empty()) pages.push_back(std::move(page));
  }

  // Pages in photo order, so each photo is decoded about once.
  auto firstPhoto = [](const PagePlan& p) {
    return p.pictures.empty() ? p.strays.front().photo : p.pictures.front().photo;
  };
  // Sorting indices instead of pages keeps the planned number n, from which both the folder name
  // and the render seed come.
  std::vector<size_t> order(pages.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return firstPhoto(pages[a]) < firstPhoto(pages[b]); });
  std::filesystem::create_directories(out);
  size_t written = 0;
  for (size_t n : order) {
    const PagePlan& page = pages[n];
    // Page 0 gets seed + 7919 and page 1 seed + 15838, so 9945 and 17864 with the default seed.
    // Unsigned arithmetic wraps for large values, which is harmless for a seed.
    const auto items = RenderPage(page, photos, cache, seed + 7919u * static_cast<uint32_t>(n + 1));
    // A page that cannot be rendered leaves a gap in the folder numbers; `written` counts the
    // folders that were completed.
    if (!items) continue;
    char name[32];
    std::snprintf(name, sizeof name, "%04zu", n);
    const std::filesystem::path dir = out / name;
    std::filesystem::create_directories(dir);
    const std::string truth = Truth(page, photos, *items);
    bool ok = WriteFile(dir / "truth.txt", truth.data(), truth.size());
    for (size_t i = 0; i < items->size() && ok; ++i) {
      char file[32];
      // The number is the item's index after the shuffle, the same one truth.txt uses: index 7 is
      // 007.jpg.
      std::snprintf(file, sizeof file, "%03zu.jpg", i);
      ok = WriteFile(dir / file, (*items)[i].jpeg.data(), (*items)[i].jpeg.size());
    }
    if (!ok) {
      std::cerr << "tilvex-make-corpus: cannot write " << dir << "\n";
      return 1;
    }
    ++written;
  }
  std::cout << written << " puzzles of the " << set << " set (" << photos.inSet.size()
            << " photos) in " << out << "\n";
  return 0;
}
