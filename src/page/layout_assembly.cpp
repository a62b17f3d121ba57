/*
 * Assembles pictures from the positions at which a page draws its JPEG images, and leaves the
 * other tiles to the seam search. FindPicturesOfOpenPage reads the page's structure and, if there
 * is none, runs the search alone. Otherwise PicturesFromLayout matches draws to segments by byte
 * offset, and GridFinder groups them into grids. Tiles placed this way are taken out of g_tiles
 * during the search and put back before the two results are merged. The tile store must already
 * hold the tiles of the same page.
 */
#include "page/layout_assembly.h"

#include <algorithm>
#include <array>
#include <climits>
#include <map>
#include <utility>

#include "assembly/auto_attach.h"
#include "platform/fs.h"
#include "tiles/segment_scanner.h"
#include "tiles/tile_store.h"

namespace tilvex {

namespace {

// One drawn image; segment is its index in the list of segment starts, not its slot in the tile
// store.
struct Draw {
  PageRect rect;
  int32_t segment = -1;
};

// The draws of one picture candidate: a grid laid from its top-left draw.
struct Grid {
  int32_t rows = 0;
  int32_t columns = 0;
  std::vector<size_t> draws;  // row by row
};

// Takes grids greedily: each accepted grid marks its draws as used, and At hides those from later
// grids, so no draw belongs to two pictures.
class GridFinder {
 public:
  explicit GridFinder(std::vector<Draw> draws) : m_draws(std::move(draws)) {
    for (size_t i = 0; i < m_draws.size(); ++i) m_at.emplace(Key(m_draws[i].rect), i);
    m_used.assign(m_draws.size(), false);
  }

  std::vector<Grid> FindAll() {
    std::vector<size_t> order(m_draws.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Reading order, top to bottom and then left to right, makes a picture's top-left draw the
    // first of its draws to be tried, as grids grow only right and down.
    std::stable_sort(order.begin(), order.end(), [this](size_t a, size_t b) {
      return std::pair(m_draws[a].rect.y, m_draws[a].rect.x) <
             std::pair(m_draws[b].rect.y, m_draws[b].rect.x);
    });
    std::vector<Grid> grids;
    for (size_t start : order) {
      if (m_used[start]) continue;
      Grid grid = Best(start);
      // A single draw is no assembled picture; it stays unmarked and is left to the seam search.
      if (grid.rows * grid.columns < 2) continue;
      for (size_t i : grid.draws) m_used[i] = true;
      grids.push_back(std::move(grid));
    }
    return grids;
  }

 private:
  static std::pair<int32_t, int32_t> Key(const PageRect& r) { return {r.x, r.y}; }

  // The unused draw at that place, if any.
  // Computed in 64 bits: an edge past the last 32-bit place has no neighbour.
  std::optional<size_t> At(int64_t x, int64_t y) const {
    if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX) return std::nullopt;
    const auto it = m_at.find({static_cast<int32_t>(x), static_cast<int32_t>(y)});
    if (it == m_at.end() || m_used[it->second]) return std::nullopt;
    return it->second;
  }

  // The first row from the start, then for each column count the rows that are complete under
  // it; the grid of the most draws wins (a stray beside the first row must not cut the picture
  // to one row).
  Grid Best(size_t start) const {
    const PageRect& first = m_draws[start].rect;
    std::vector<size_t> row{start};
    // Only the last column may be narrower, so a narrower draw ends the row: widths 256, 256, 100
    // give three columns, and nothing is looked for to the right of the third.
    while (m_draws[row.back()].rect.width == first.width) {
      const PageRect& last = m_draws[row.back()].rect;
      const auto next = At(int64_t{last.x} + last.width, last.y);
      if (!next) break;
      const PageRect& r = m_draws[*next].rect;
      if (r.height != first.height || r.width > first.width || r.width <= 0) break;
      row.push_back(*next);
    }
    Grid best;
    // Suppose the first row has three draws but only the left two continue, for four rows in all.
    // Three columns give 3 draws and two columns give 8, so two columns win. On a tie the wider
    // grid stays, because it was tried first.
    for (size_t columns = row.size(); columns >= 1; --columns) {
      Grid grid = Below(std::span(row).first(columns));
      if (grid.draws.size() > best.draws.size()) best = std::move(grid);
    }
    return best;
  }

  Grid Below(std::span<const size_t> firstRow) const {
    Grid grid;
    grid.rows = 1;
    grid.columns = static_cast<int32_t>(firstRow.size());
    grid.draws.assign(firstRow.begin(), firstRow.end());
    const int32_t rowHeight = m_draws[firstRow.front()].rect.height;
    int32_t lastHeight = rowHeight;
    int64_t y = int64_t{m_draws[firstRow.front()].rect.y} + rowHeight;
    // Only the last row may be lower: heights 256, 256, 90 give three rows, and the search stops
    // there. A first row without a positive height gets no rows below it.
    while (lastHeight == rowHeight && rowHeight > 0) {
      std::vector<size_t> next;
      int32_t height = -1;
      for (size_t above : firstRow) {
        const PageRect& column = m_draws[above].rect;
        const auto at = At(column.x, y);
        if (!at) break;
        const PageRect& r = m_draws[*at].rect;
        if (r.width != column.width || r.height > rowHeight || r.height <= 0) break;
        if (height >= 0 && r.height != height) break;
        height = r.height;
        next.push_back(*at);
      }
      // A row counts only when each column has a fitting draw of the same height; otherwise it is
      // dropped whole, which keeps the draws a full rows x columns list.
      if (next.size() != firstRow.size()) break;
      grid.draws.insert(grid.draws.end(), next.begin(), next.end());
      ++grid.rows;
      lastHeight = height;
      y += height;
    }
    return grid;
  }

  std::vector<Draw> m_draws;
  std::multimap<std::pair<int32_t, int32_t>, size_t> m_at;
  std::vector<bool> m_used;
};

// Moves the images of the given slots out of the store for as long as it lives, so that the
// seam search sees them as empty; they come back whatever happens.
class HeldOut {
 public:
  // Slots must be valid and distinct: with one listed twice, the destructor's second swap would
  // take the image out again. The caller's slots meet this, as PicturesFromLayout uses each
  // segment once and only if it has a loaded tile.
  explicit HeldOut(std::vector<int32_t> slots) : m_slots(std::move(slots)) {
    m_images.resize(m_slots.size());
    for (size_t i = 0; i < m_slots.size(); ++i) swap(m_images[i], Slot(i));
  }
  ~HeldOut() {
    // Images go back by slot number, so the store must not be reordered or shrunk while this
    // object lives.
    for (size_t i = 0; i < m_slots.size(); ++i) swap(m_images[i], Slot(i));
  }
  HeldOut(const HeldOut&) = delete;
  HeldOut& operator=(const HeldOut&) = delete;

 private:
  TileImage& Slot(size_t i) { return g_tiles[static_cast<size_t>(m_slots[i])]; }

  std::vector<int32_t> m_slots;
  std::vector<TileImage> m_images;
};

int32_t SlotOfSegment(int32_t segment) {
  for (int32_t i = 0; i < g_tileCount; ++i) {
    if (g_tileSegments[static_cast<size_t>(i)] == segment) return i;
  }
  return -1;
}

}  // namespace

std::vector<uint64_t> SegmentStarts(std::span<const uint8_t> bytes) {
  std::vector<uint64_t> starts;
  auto at = bytes.begin();
  while (true) {
    at = std::search(at, bytes.end(), kSegmentMarker.begin(), kSegmentMarker.end());
    if (at == bytes.end()) break;
    starts.push_back(static_cast<uint64_t>(at - bytes.begin()));
    // Continues after the whole marker, so matches never overlap and the starts come out in
    // ascending order.
    at += kSegmentMarker.size();
  }
  return starts;
}

std::vector<AutoPicture> PicturesFromLayout(const PageStructure& page,
                                            std::span<const uint64_t> segmentStarts,
                                            const SegmentPixels& pixels) {
  std::map<uint64_t, int32_t> segmentAt;
  for (size_t k = 0; k < segmentStarts.size(); ++k)
    segmentAt.emplace(segmentStarts[k], static_cast<int32_t>(k));

  // Each segment once: a blob drawn twice joins at most one picture, the first draw's.
  std::vector<Draw> draws;
  std::vector<bool> drawn(segmentStarts.size(), false);
  for (const PageChunk& chunk : page.chunks) {
    if (chunk.type != 'I' || chunk.image < 0) continue;
    const PageImage& image = page.images[static_cast<size_t>(chunk.image)];
    if (image.kind != ImageKind::kJpeg) continue;
    // The image's offset must equal a segment's start exactly; an image that begins anywhere else
    // is skipped.
    const auto it = segmentAt.find(image.offset);
    if (it == segmentAt.end() || drawn[static_cast<size_t>(it->second)]) continue;
    // A segment without a usable tile is left out here, which is why the size can be read without
    // a check further down.
    if (!pixels(it->second)) continue;
    drawn[static_cast<size_t>(it->second)] = true;
    draws.push_back({chunk.rect, it->second});
  }

  std::vector<AutoPicture> pictures;
  // The finder works on its own copy in the same order, so the indices in a grid also fit the
  // local draws.
  for (const Grid& grid : GridFinder(draws).FindAll()) {
    AutoPicture picture;
    picture.rows = grid.rows;
    picture.columns = grid.columns;
    picture.confidence = 1.0;
    picture.source = PictureSource::kLayout;
    for (size_t n = 0; n < grid.draws.size(); ++n) {
      const int32_t segment = draws[grid.draws[n]].segment;
      picture.placement.push_back(segment);
      const Size size = *pixels(segment);
      // The size comes from the decoded tiles, not from the drawn rectangles. With 2 rows of 3,
      // tiles 0, 1 and 2 add their widths, and tiles 0 and 3 their heights.
      if (n < static_cast<size_t>(grid.columns)) picture.width += size.cx;
      if (n % static_cast<size_t>(grid.columns) == 0) picture.height += size.cy;
    }
    pictures.push_back(std::move(picture));
  }
  std::stable_sort(pictures.begin(), pictures.end(), [](const auto& a, const auto& b) {
    return a.placement.size() > b.placement.size();
  });
  return pictures;
}

namespace {

// The page's bytes, when it may hold a structure. Its first bytes tell most pages that cannot
// before the rest is read: on a page of 100 tiles of 256 px that read was most of the difference
// between --auto and --columns beside the search.
std::optional<std::vector<uint8_t>> BytesOfAStructure(const std::string& pagePath) {
  InputFile file;
  if (file.Open(pagePath)) return std::nullopt;
  std::array<uint8_t, kVersionProbeBytes> head{};
  size_t filled = 0;
  // One read may deliver less than asked for, so it repeats until the probe is full, the file ends
  // or a read fails; only the bytes really read are judged.
  while (filled < head.size()) {
    const auto n = file.Read(std::span(head).subspan(filled));
    if (!n || *n == 0) break;
    filled += *n;
  }
  if (!StartsAsAKnownVersion(std::span(head).first(filled))) return std::nullopt;
  return ReadWholeFile(pagePath, kMaxStructuredPageBytes);
}

}  // namespace

AutoResult FindPicturesOfOpenPage(const std::string& pagePath, std::chrono::milliseconds budget) {
  const auto bytes = BytesOfAStructure(pagePath);
  const PageReadResult read = bytes ? ReadPageStructure(*bytes) : PageReadResult{};
  if (!read.page) return FindPicturesOfPage(budget);

  const std::vector<AutoPicture> fromLayout =
      PicturesFromLayout(*read.page, SegmentStarts(*bytes), [](int32_t segment) {
        const int32_t slot = SlotOfSegment(segment);
        // No answer for a segment without a slot or with an empty tile, which keeps it out of the
        // layout's grids.
        if (slot < 0 || !g_tiles[static_cast<size_t>(slot)].IsValid()) return std::optional<Size>();
        const TileImage& image = g_tiles[static_cast<size_t>(slot)];
        return std::optional(Size{image.Width(), image.Height()});
      });
  std::vector<int32_t> placed;
  std::vector<int32_t> slots;
  for (const AutoPicture& picture : fromLayout) {
    for (int32_t segment : picture.placement) {
      placed.push_back(segment);
      slots.push_back(SlotOfSegment(segment));
    }
  }
  AutoResult result;
  {
    // The inner block ends the hold right after the search, so the tiles are back in the store
    // before the result is put together.
    const HeldOut held(std::move(slots));
    result = FindPicturesOfPage(budget);
  }
  // Tiles held out of the search may be listed by it as unplaced, though the layout has placed
  // them.
  std::erase_if(result.unplaced, [&placed](int32_t segment) {
    return std::find(placed.begin(), placed.end(), segment) != placed.end();
  });
  // Put in front so that the stable sort keeps a layout picture ahead of a searched one with the
  // same number of tiles.
  result.pictures.insert(result.pictures.begin(), fromLayout.begin(), fromLayout.end());
  std::stable_sort(
      result.pictures.begin(), result.pictures.end(),
      [](const auto& a, const auto& b) { return a.placement.size() > b.placement.size(); });
  return result;
}

}  // namespace tilvex
