#include "assembly/automatic/grid_shapes.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <utility>

namespace tilvex {

namespace {

using TileSize = std::pair<int32_t, int32_t>;  // width, height
using BySize = std::map<TileSize, std::vector<int32_t>>;

std::vector<int32_t> Joined(const std::vector<int32_t>& a, const std::vector<int32_t>& b) {
  std::vector<int32_t> out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

// The one full size that makes a grid with this corner; nothing when none or several do.
std::optional<SizeFixedPicture> AroundCorner(const BySize& bySize, const TileSize& corner) {
  std::optional<SizeFixedPicture> found;
  for (const auto& [full, fullTiles] : bySize) {
    if (full.first <= corner.first || full.second <= corner.second) continue;
    const auto column = bySize.find({corner.first, full.second});
    const auto row = bySize.find({full.first, corner.second});
    if (column == bySize.end() || row == bySize.end()) continue;
    SizeFixedPicture picture;
    picture.rows = static_cast<int32_t>(column->second.size()) + 1;
    picture.columns = static_cast<int32_t>(row->second.size()) + 1;
    picture.fullNeeded = (picture.rows - 1) * (picture.columns - 1);
    if (fullTiles.size() < static_cast<size_t>(picture.fullNeeded)) continue;
    if (found) return std::nullopt;
    picture.corner = bySize.at(corner).front();
    picture.edges = Joined(column->second, row->second);
    picture.edges.push_back(picture.corner);
    picture.narrowLastColumn = picture.shortLastRow = true;
    picture.full = fullTiles;
    found = std::move(picture);
  }
  return found;
}

// The edges of full size `full`: the narrower tiles of its height (the shorter tiles of its
// width, when `rows`), by size.
std::vector<TileSize> EdgesOf(const BySize& bySize, const TileSize& full, bool rows) {
  std::vector<TileSize> edges;
  for (const auto& entry : bySize) {
    const int32_t w = entry.first.first, h = entry.first.second;
    if (rows ? w == full.first && h < full.second : h == full.second && w < full.first)
      edges.push_back(entry.first);
  }
  return edges;
}

// Whether tiles of the full size or of its edges might instead be the last row (column) of a
// picture of longer tiles: a longer tile across them.
bool LongerAcross(const BySize& bySize, const TileSize& full, const std::vector<TileSize>& edges,
                  bool rows) {
  return std::any_of(bySize.begin(), bySize.end(), [&](const auto& entry) {
    const int32_t w = entry.first.first, h = entry.first.second;
    if (rows) {
      return w > full.first &&
             (h == full.second || std::any_of(edges.begin(), edges.end(),
                                              [h](const TileSize& e) { return e.second == h; }));
    }
    return h > full.second &&
           (w == full.first || std::any_of(edges.begin(), edges.end(),
                                           [w](const TileSize& e) { return e.first == w; }));
  });
}

// Whether the edge tiles (n of them) could as well be the last column (row, when `rows`) of a
// picture of wider (taller) tiles than `full`: then the sizes fix neither picture.
bool FitsWiderToo(const BySize& bySize, const TileSize& full, int32_t n, bool rows) {
  return std::any_of(bySize.begin(), bySize.end(), [&](const auto& entry) {
    const int32_t w = entry.first.first, h = entry.first.second;
    const auto count = static_cast<int32_t>(entry.second.size());
    const bool longer =
        rows ? w == full.first && h > full.second : h == full.second && w > full.first;
    return longer && count >= n && count % n == 0;
  });
}

// The full size beside one narrower last column (shorter last row, when `rows`), with no tile of
// the other edge and no other edge width: its tiles fill whole rows beside the edge, and full
// tiles short of another whole row are spare.
std::optional<SizeFixedPicture> BesideEdge(const BySize& bySize, const TileSize& full, bool rows) {
  const std::vector<TileSize> edges = EdgesOf(bySize, full, rows);
  if (edges.size() != 1 || !EdgesOf(bySize, full, !rows).empty() ||
      LongerAcross(bySize, full, edges, rows))
    return std::nullopt;
  const std::vector<int32_t>& edgeTiles = bySize.at(edges.front());
  const auto n = static_cast<int32_t>(edgeTiles.size());
  const auto m = static_cast<int32_t>(bySize.at(full).size());
  // Two tiles of one height are as often a logo and an icon as a picture: seams decide those.
  if (m < n || m + n < 3 || FitsWiderToo(bySize, full, n, rows)) return std::nullopt;
  SizeFixedPicture picture;
  picture.rows = rows ? m / n + 1 : n;
  picture.columns = rows ? n : m / n + 1;
  picture.narrowLastColumn = !rows;
  picture.shortLastRow = rows;
  picture.edges = edgeTiles;
  picture.full = bySize.at(full);
  picture.fullNeeded = m / n * n;
  picture.mayHoldAnother = true;
  return picture;
}

// Every way of writing `total` as the sum of counts[i] x lengths[i] with each count at least 1,
// or nothing when there are more than `most`.
std::vector<std::vector<int32_t>> Shares(std::span<const int32_t> lengths, int32_t total,
                                         size_t most) {
  std::vector<std::vector<int32_t>> out;
  std::vector<int32_t> counts(lengths.size(), 0);
  bool tooMany = false;
  auto fill = [&](auto&& self, size_t i, int32_t left) -> void {
    if (tooMany) return;
    if (i + 1 == lengths.size()) {
      if (left >= lengths[i] && left % lengths[i] == 0) {
        counts[i] = left / lengths[i];
        out.push_back(counts);
        tooMany = out.size() > most;
      }
      return;
    }
    for (int32_t c = 1; c * lengths[i] < left; ++c) {
      counts[i] = c;
      self(self, i + 1, left - c * lengths[i]);
    }
  };
  if (!lengths.empty()) fill(fill, 0, total);
  if (tooMany) out.clear();
  return out;
}

BySize BySizeOf(std::span<const int32_t> members, std::span<const int32_t> widths,
                std::span<const int32_t> heights) {
  BySize bySize;
  for (int32_t m : members)
    bySize[{widths[static_cast<size_t>(m)], heights[static_cast<size_t>(m)]}].push_back(m);
  return bySize;
}

}  // namespace

std::vector<GridShape> GridShapesFor(const TileSet& set) {
  std::vector<GridShape> shapes;
  const int32_t n = set.count;
  if (n < 2) return shapes;
  int32_t counts[4] = {0, 0, 0, 0};
  std::set<int32_t> narrowWidths, shortHeights;
  for (int32_t t = 0; t < n; ++t) {
    const uint8_t kind = set.kind[static_cast<size_t>(t)];
    ++counts[kind];
    if (kind & TileSet::kNarrow) narrowWidths.insert(set.width[static_cast<size_t>(t)]);
    if (kind & TileSet::kShort) shortHeights.insert(set.height[static_cast<size_t>(t)]);
  }
  if (narrowWidths.size() > 1 || shortHeights.size() > 1) return shapes;
  const int32_t full = counts[0], narrow = counts[TileSet::kNarrow],
                shortOnes = counts[TileSet::kShort],
                corner = counts[TileSet::kNarrow | TileSet::kShort];
  if (corner > 1) return shapes;
  if (corner == 1) {
    const GridShape shape{narrow + 1, shortOnes + 1, true, true};
    if (full == (shape.rows - 1) * (shape.columns - 1)) shapes.push_back(shape);
    return shapes;
  }
  if (narrow > 0 && shortOnes > 0) return shapes;
  if (narrow > 0) {
    if (full % narrow == 0) shapes.push_back({narrow, full / narrow + 1, true, false});
    return shapes;
  }
  if (shortOnes > 0) {
    if (full % shortOnes == 0) shapes.push_back({full / shortOnes + 1, shortOnes, false, true});
    return shapes;
  }
  for (int32_t rows = 1; rows <= full; ++rows) {
    if (full % rows == 0) shapes.push_back({rows, full / rows, false, false});
  }
  return shapes;
}

std::vector<SizeFixedPicture> SizeFixedPictures(std::span<const int32_t> members,
                                                std::span<const int32_t> widths,
                                                std::span<const int32_t> heights) {
  const BySize bySize = BySizeOf(members, widths, heights);
  std::vector<SizeFixedPicture> cornered, edged;
  for (const auto& [size, tiles] : bySize) {
    if (tiles.size() != 1) continue;
    if (auto picture = AroundCorner(bySize, size)) cornered.push_back(std::move(*picture));
  }
  // A tile of a picture with a corner is never part of one without: a corner tile alone would
  // pass for the last column of a single row.
  std::set<int32_t> inCornered;
  for (const SizeFixedPicture& picture : cornered) {
    inCornered.insert(picture.edges.begin(), picture.edges.end());
    inCornered.insert(picture.full.begin(), picture.full.end());
  }
  const auto touchesCornered = [&inCornered](const SizeFixedPicture& picture) {
    const auto in = [&inCornered](int32_t t) { return inCornered.count(t) != 0; };
    return std::any_of(picture.edges.begin(), picture.edges.end(), in) ||
           std::any_of(picture.full.begin(), picture.full.end(), in);
  };
  for (const auto& entry : bySize) {
    for (const bool rows : {false, true}) {
      auto picture = BesideEdge(bySize, entry.first, rows);
      if (picture && !touchesCornered(*picture)) edged.push_back(std::move(*picture));
    }
  }
  // Full tiles that are another fixed picture's last column are that picture's.
  std::set<int32_t> inEdges;
  for (const SizeFixedPicture& picture : edged)
    inEdges.insert(picture.edges.begin(), picture.edges.end());
  for (const SharedFullPictures& group :
       PicturesSharingAFullSize(members, widths, heights, kMostShares)) {
    for (const auto& edge : group.edges) inEdges.insert(edge.begin(), edge.end());
  }
  std::erase_if(edged, [&inEdges](const SizeFixedPicture& picture) {
    return std::any_of(picture.full.begin(), picture.full.end(),
                       [&inEdges](int32_t t) { return inEdges.count(t) != 0; });
  });
  std::stable_sort(cornered.begin(), cornered.end(), [](const auto& a, const auto& b) {
    return a.full.size() - static_cast<size_t>(a.fullNeeded) <
           b.full.size() - static_cast<size_t>(b.fullNeeded);
  });
  cornered.insert(cornered.end(), edged.begin(), edged.end());
  return cornered;
}

std::vector<SharedFullPictures> PicturesSharingAFullSize(std::span<const int32_t> members,
                                                         std::span<const int32_t> widths,
                                                         std::span<const int32_t> heights,
                                                         size_t mostShares) {
  const BySize bySize = BySizeOf(members, widths, heights);
  std::vector<SharedFullPictures> out;
  for (const auto& [full, fullTiles] : bySize) {
    for (const bool rows : {false, true}) {
      const std::vector<TileSize> edges = EdgesOf(bySize, full, rows);
      if (edges.size() < 2 || !EdgesOf(bySize, full, !rows).empty() ||
          LongerAcross(bySize, full, edges, rows))
        continue;
      SharedFullPictures group;
      group.lastColumns = !rows;
      group.full = fullTiles;
      std::vector<int32_t> lengths;
      for (const TileSize& edge : edges) {
        group.edges.push_back(bySize.at(edge));
        lengths.push_back(static_cast<int32_t>(group.edges.back().size()));
      }
      group.shares = Shares(lengths, static_cast<int32_t>(fullTiles.size()), mostShares);
      if (!group.shares.empty()) out.push_back(std::move(group));
    }
  }
  return out;
}

}  // namespace tilvex
