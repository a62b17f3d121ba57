#include "assembly/auto_assembly.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <numeric>
#include <optional>

#include "assembly/automatic/size_grids.h"
#include "assembly/placement_search.h"
#include "assembly/seam_measure.h"

namespace tilvex {

namespace {

// Two groups of tiles are one picture when solving them together adds seams that average better
// than this (a typical pair of unrelated tiles scores about 2) and none that no single picture
// would have.
constexpr double kMergeSeamLimit = 1.2;

// A group of tiles that may be one picture, with its best arrangement if its sizes fit a grid.
struct Piece {
  std::vector<int32_t> members;  // indices into the measured tiles
  std::optional<Arrangement> solution;
  int32_t seams = 0;
  double cost = 0;
};

int32_t SeamCount(const Arrangement& a) {
  const int32_t rows = a.shape.rows, columns = a.shape.columns;
  int32_t seams = 0;
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < columns; ++c) {
      if (a.cells[static_cast<size_t>(r * columns + c)] < 0) continue;
      if (c + 1 < columns && a.cells[static_cast<size_t>(r * columns + c + 1)] >= 0) ++seams;
      if (r + 1 < rows && a.cells[static_cast<size_t>((r + 1) * columns + c)] >= 0) ++seams;
    }
  }
  return seams;
}

// Groups of tiles joined by a shared side length: tiles of different groups can never touch.
std::vector<std::vector<int32_t>> SizeComponents(std::span<const int32_t> widths,
                                                 std::span<const int32_t> heights) {
  const size_t n = widths.size();
  std::vector<int32_t> group(n, -1);
  std::vector<std::vector<int32_t>> groups;
  for (size_t seed = 0; seed < n; ++seed) {
    if (group[seed] >= 0) continue;
    const auto id = static_cast<int32_t>(groups.size());
    groups.emplace_back();
    std::vector<size_t> stack{seed};
    group[seed] = id;
    while (!stack.empty()) {
      const size_t a = stack.back();
      stack.pop_back();
      groups.back().push_back(static_cast<int32_t>(a));
      for (size_t b = 0; b < n; ++b) {
        if (group[b] < 0 && (widths[a] == widths[b] || heights[a] == heights[b])) {
          group[b] = id;
          stack.push_back(b);
        }
      }
    }
    std::sort(groups.back().begin(), groups.back().end());
  }
  return groups;
}

// Below this contrast (SeamContrast) the seam of two images alone on a page is a picture's. On the
// tuning photos the true seams of 288 pictures of two tiles measure at most 4.3 (median 1.4, 99th
// percentile 3.5, quality 30 to 85), and every pair of unrelated images sharing a side on a page
// of strays at least 6.8.
constexpr double kPlainSeamContrast = 5.5;

// A tile and the place in a frame where growth starts from it.
struct Anchor {
  int32_t tile, row, column;
};

std::vector<int32_t> Sorted(const std::vector<int32_t>& a, const std::vector<int32_t>& b) {
  std::vector<int32_t> out = a;
  out.insert(out.end(), b.begin(), b.end());
  std::sort(out.begin(), out.end());
  return out;
}

// `from` less `taken`, both sorted.
std::vector<int32_t> Without(const std::vector<int32_t>& from, const std::vector<int32_t>& taken) {
  std::vector<int32_t> rest;
  std::set_difference(from.begin(), from.end(), taken.begin(), taken.end(),
                      std::back_inserter(rest));
  return rest;
}

// Parts are grown again at most at this strictness (doubling from 1).
constexpr float kStrictestGrowth = 8;

class PageSolver {
 public:
  PageSolver(std::span<const BorderStrips> strips, const SeamTable& table,
             std::vector<int32_t> widths, std::vector<int32_t> heights, Clock::time_point deadline)
      : m_strips(strips),
        m_table(table),
        m_widths(std::move(widths)),
        m_heights(std::move(heights)),
        m_deadline(deadline) {}

  TileSet SetOf(std::span<const int32_t> members) const {
    return MakeTileSet(m_table, members, m_widths, m_heights);
  }

  Piece Solve(std::vector<int32_t> members) const {
    Piece piece;
    piece.members = std::move(members);
    const TileSet set = SetOf(piece.members);
    piece.solution = SolveTileSet(set, m_deadline);
    if (piece.solution) {
      piece.seams = SeamCount(*piece.solution);
      piece.cost = piece.solution->cost;
    }
    return piece;
  }

  // Splits the tiles into groups that grow together from confident placements: one per picture,
  // and single tiles that fit nowhere.
  std::vector<std::vector<int32_t>> Segments(std::vector<int32_t> remaining,
                                             float strictness) const {
    std::vector<std::vector<int32_t>> segments;
    while (!remaining.empty()) {
      if (remaining.size() == 1 || Clock::now() >= m_deadline) {
        segments.push_back(remaining);
        break;
      }
      const TileSet set = SetOf(remaining);
      const auto start = static_cast<int32_t>(
          std::max_element(set.buddies.begin(), set.buddies.end()) - set.buddies.begin());
      std::vector<int32_t> segment;
      for (int32_t t : GrowSegment(set, start, strictness))
        segment.push_back(remaining[static_cast<size_t>(t)]);
      std::vector<int32_t> rest;
      std::set_difference(remaining.begin(), remaining.end(), segment.begin(), segment.end(),
                          std::back_inserter(rest));
      segments.push_back(std::move(segment));
      remaining = std::move(rest);
    }
    return segments;
  }

  // One group of tiles joined by shared side lengths: first the pictures whose sizes fix their
  // grid, then the rest as the seams split it.
  void SolveGroup(std::vector<int32_t> members, std::vector<Piece>& out) const {
    while (members.size() >= 2 &&
           (TakeSizeFixedPicture(members, out) || TakePicturesSharingAFullSize(members, out))) {
    }
    if (members.size() >= 2) Split(std::move(members), out);
  }

  // Solves the first picture the sizes fix and takes its tiles out of `members`.
  bool TakeSizeFixedPicture(std::vector<int32_t>& members, std::vector<Piece>& out) const {
    for (const SizeFixedPicture& fixed : SizeFixedPictures(members, m_widths, m_heights)) {
      std::optional<Piece> piece = SolveFixed(fixed);
      if (!piece) continue;
      members = Without(members, piece->members);
      if (fixed.mayHoldAnother &&
          LooksLikeSeveralPictures(SetOf(piece->members), *piece->solution)) {
        std::vector<Piece> parts;
        SplitByGrowth(piece->members, 1, 1, parts);
        Merge(parts);
        if (KeepsEdgesTogether(parts, fixed.edges)) {
          for (Piece& part : parts) out.push_back(std::move(part));
          return true;
        }
      }
      out.push_back(std::move(*piece));
      return true;
    }
    return false;
  }

  // Solves the first pictures that share a full size, sharing its tiles the way whose seams
  // cost least on average, and takes their tiles out of `members`.
  bool TakePicturesSharingAFullSize(std::vector<int32_t>& members, std::vector<Piece>& out) const {
    for (const SharedFullPictures& group :
         PicturesSharingAFullSize(members, m_widths, m_heights, kMostShares)) {
      std::vector<Piece> best;
      double bestAverage = std::numeric_limits<double>::infinity();
      for (const auto& share : group.shares) {
        if (!best.empty() && Clock::now() >= m_deadline) break;
        std::vector<Piece> pieces = SolveShare(group, share);
        double cost = 0;
        int32_t seams = 0;
        for (const Piece& piece : pieces) {
          cost += piece.cost;
          seams += piece.seams;
        }
        if (!pieces.empty() && seams > 0 && cost / seams < bestAverage) {
          bestAverage = cost / seams;
          best = std::move(pieces);
        }
      }
      if (best.empty()) continue;
      for (Piece& piece : best) {
        members = Without(members, piece.members);
        out.push_back(std::move(piece));
      }
      return true;
    }
    return false;
  }

  // The pictures of one way of sharing: each but the last takes the full tiles that fit it best,
  // the last what is left. Empty when one of them fits no grid.
  std::vector<Piece> SolveShare(const SharedFullPictures& group,
                                std::span<const int32_t> share) const {
    std::vector<Piece> pieces;
    std::vector<int32_t> pool = group.full;
    for (size_t i = 0; i < group.edges.size(); ++i) {
      const auto length = static_cast<int32_t>(group.edges[i].size());
      const GridShape shape = group.lastColumns ? GridShape{length, share[i] + 1, true, false}
                                                : GridShape{share[i] + 1, length, false, true};
      std::vector<int32_t> members = Sorted(group.edges[i], pool);
      if (i + 1 < group.edges.size()) {
        std::optional<std::vector<int32_t>> chosen =
            FillFrame(members, shape, EdgeAnchors(group.edges[i].front(), shape));
        if (!chosen) return {};
        members = std::move(*chosen);
      }
      Piece piece = Solve(members);
      if (!piece.solution) return {};
      pool = Without(pool, piece.members);
      pieces.push_back(std::move(piece));
    }
    return pieces;
  }

  // Where a tile of the last column (row) may start a frame's growth: any place along it.
  static std::vector<Anchor> EdgeAnchors(int32_t tile, const GridShape& shape) {
    std::vector<Anchor> anchors;
    if (shape.narrowLastColumn) {
      for (int32_t r = 0; r < shape.rows; ++r) anchors.push_back({tile, r, shape.columns - 1});
    } else {
      for (int32_t c = 0; c < shape.columns; ++c) anchors.push_back({tile, shape.rows - 1, c});
    }
    return anchors;
  }

  // The grid the sizes fix, with the full tiles that join it best when there are more than it
  // takes.
  std::optional<Piece> SolveFixed(const SizeFixedPicture& fixed) const {
    std::vector<int32_t> members = Sorted(fixed.edges, fixed.full);
    if (fixed.full.size() != static_cast<size_t>(fixed.fullNeeded)) {
      const GridShape shape{fixed.rows, fixed.columns, fixed.narrowLastColumn, fixed.shortLastRow};
      const std::vector<Anchor> anchors =
          fixed.corner >= 0 ? std::vector<Anchor>{{fixed.corner, shape.rows - 1, shape.columns - 1}}
                            : EdgeAnchors(fixed.edges.front(), shape);
      std::optional<std::vector<int32_t>> chosen = FillFrame(members, shape, anchors);
      if (!chosen) return std::nullopt;
      members = std::move(*chosen);
    }
    Piece piece = Solve(std::move(members));
    if (!piece.solution) return std::nullopt;
    return piece;
  }

  // The members of `pool` that fill `shape` at the least cost, grown from each anchor.
  std::optional<std::vector<int32_t>> FillFrame(const std::vector<int32_t>& pool,
                                                const GridShape& shape,
                                                std::span<const Anchor> anchors) const {
    const TileSet set = SetOf(pool);
    std::optional<Arrangement> best;
    for (const Anchor& anchor : anchors) {
      const auto start = static_cast<int32_t>(
          std::lower_bound(pool.begin(), pool.end(), anchor.tile) - pool.begin());
      for (const Growth growth : {Growth::kConfident, Growth::kCheapest}) {
        Arrangement a = GrowInFrame(set, shape, start, anchor.row, anchor.column, growth);
        if (std::find(a.cells.begin(), a.cells.end(), -1) != a.cells.end()) continue;
        if (!best || a.cost < best->cost) best = std::move(a);
      }
    }
    if (!best) return std::nullopt;
    std::vector<int32_t> chosen;
    for (int32_t t : best->cells) chosen.push_back(pool[static_cast<size_t>(t)]);
    std::sort(chosen.begin(), chosen.end());
    return chosen;
  }

  // Whether seams that split a picture the sizes fix found two whole pictures: every part solved,
  // and the last column or row in one of them beside full tiles.
  static bool KeepsEdgesTogether(const std::vector<Piece>& parts, std::span<const int32_t> edges) {
    for (const Piece& part : parts) {
      if (!part.solution) return false;
      const auto inPart = [&part](int32_t t) {
        return std::binary_search(part.members.begin(), part.members.end(), t);
      };
      const auto held = std::count_if(edges.begin(), edges.end(), inPart);
      if (held == 0) continue;
      if (held != static_cast<std::ptrdiff_t>(edges.size()) || part.members.size() == edges.size())
        return false;
    }
    return true;
  }

  // One group of tiles that may hold several pictures. Sizes that fit one grid are solved as one
  // picture; when that shows seams of several pictures, or the sizes fit no grid, the tiles are
  // split by growth and the parts joined again where they fit.
  void Split(std::vector<int32_t> members, std::vector<Piece>& out) const {
    const TileSet set = SetOf(members);
    std::optional<Piece> whole;
    if (!GridShapesFor(set).empty()) {
      whole = Solve(members);
      // Two images alone on a page are its picture when the picture goes on across their seam:
      // with no third, the table's values have nothing to be measured against.
      const bool alone = members.size() == 2 && m_table.count == 2 && PlainSeam(*whole);
      if (alone || !LooksLikeSeveralPictures(set, *whole->solution)) {
        out.push_back(std::move(*whole));
        return;
      }
    }
    const size_t count = members.size();
    std::vector<Piece> pieces;
    // Without the whole as a fallback, parts that fit no grid are grown again more strictly.
    SplitByGrowth(std::move(members), 1, whole ? 1 : kStrictestGrowth, pieces);
    Merge(pieces);
    // Parts that fit no grid leave their tiles out; when that would be many, the whole set solved
    // as one picture keeps them.
    size_t left = 0;
    for (const Piece& piece : pieces) left += piece.solution ? 0 : piece.members.size();
    if (whole && left > std::max<size_t>(2, count / 10)) {
      out.push_back(std::move(*whole));
      return;
    }
    for (Piece& piece : pieces) out.push_back(std::move(piece));
  }

  // Whether the one seam of a picture of two tiles looks like the inside of a picture.
  bool PlainSeam(const Piece& pair) const {
    const Arrangement& a = *pair.solution;
    const auto strips = [&](size_t place) -> const BorderStrips& {
      return m_strips[static_cast<size_t>(pair.members[static_cast<size_t>(a.cells[place])])];
    };
    return SeamContrast(strips(0), strips(1), a.shape.rows == 2) < kPlainSeamContrast;
  }

  // Grown parts whose sizes fit no grid hold tiles of two pictures: they are grown again with
  // a stricter stop.
  void SplitByGrowth(std::vector<int32_t> members, float strictness, float strictest,
                     std::vector<Piece>& out) const {
    for (auto& segment : Segments(std::move(members), strictness)) {
      Piece piece = Solve(std::move(segment));
      if (!piece.solution && piece.members.size() >= 2 && strictness < strictest &&
          Clock::now() < m_deadline) {
        SplitByGrowth(std::move(piece.members), 2 * strictness, strictest, out);
      } else {
        out.push_back(std::move(piece));
      }
    }
  }

  // Joins groups while solving two together adds only plausible seams: a picture that the growth
  // cut in two (flat sky, a weak seam) comes back whole, two pictures stay apart.
  void Merge(std::vector<Piece>& pieces) const {
    for (;;) {
      double bestExtra = kMergeSeamLimit;
      std::optional<Piece> bestUnion;
      size_t bestI = 0, bestJ = 0;
      for (size_t i = 0; i < pieces.size(); ++i) {
        for (size_t j = i + 1; j < pieces.size(); ++j) {
          if (Clock::now() >= m_deadline) break;
          std::vector<int32_t> members = pieces[i].members;
          members.insert(members.end(), pieces[j].members.begin(), pieces[j].members.end());
          std::sort(members.begin(), members.end());
          if (GridShapesFor(SetOf(members)).empty()) continue;
          Piece joined = Solve(members);
          if (!joined.solution || LooksLikeSeveralPictures(SetOf(members), *joined.solution))
            continue;
          const int32_t extraSeams = joined.seams - pieces[i].seams - pieces[j].seams;
          if (extraSeams <= 0) continue;
          const double extra = (joined.cost - pieces[i].cost - pieces[j].cost) / extraSeams;
          if (extra < bestExtra) {
            bestExtra = extra;
            bestUnion = std::move(joined);
            bestI = i;
            bestJ = j;
          }
        }
      }
      if (!bestUnion) return;
      pieces[bestI] = std::move(*bestUnion);
      pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(bestJ));
    }
  }

 private:
  std::span<const BorderStrips> m_strips;
  const SeamTable& m_table;
  std::vector<int32_t> m_widths, m_heights;
  Clock::time_point m_deadline;
};

}  // namespace

AutoResult AssembleAutomatically(std::span<const TileImage> images,
                                 std::chrono::milliseconds budget) {
  const Clock::time_point deadline = Clock::now() + budget;
  AutoResult result;
  // Only images that share a side's length with another image can join a picture.
  std::vector<int32_t> measured;
  for (size_t i = 0; i < images.size(); ++i) {
    const TileImage& image = images[i];
    if (!image.IsValid()) continue;
    for (size_t j = 0; j < images.size(); ++j) {
      if (j != i && images[j].IsValid() &&
          (images[j].Width() == image.Width() || images[j].Height() == image.Height())) {
        measured.push_back(static_cast<int32_t>(i));
        break;
      }
    }
  }
  std::vector<bool> placed(images.size(), false);
  if (measured.size() >= 2) {
    std::vector<BorderStrips> strips;
    std::vector<int32_t> widths, heights;
    for (int32_t i : measured) {
      strips.push_back(BorderStripsOf(images[static_cast<size_t>(i)]));
      widths.push_back(images[static_cast<size_t>(i)].Width());
      heights.push_back(images[static_cast<size_t>(i)].Height());
    }
    const SeamTable table = MeasureSeams(strips);
    const PageSolver solver(strips, table, widths, heights, deadline);
    std::vector<Piece> pieces;
    for (auto& component : SizeComponents(widths, heights)) {
      if (component.size() >= 2) solver.SolveGroup(std::move(component), pieces);
    }

    for (const Piece& piece : pieces) {
      if (!piece.solution || piece.members.size() < 2) continue;
      const Arrangement& a = *piece.solution;
      const TileSet set = solver.SetOf(piece.members);
      AutoPicture picture;
      picture.rows = a.shape.rows;
      picture.columns = a.shape.columns;
      picture.confidence = BuddyShare(set, a);
      for (int32_t t : a.cells) {
        const int32_t image =
            t < 0 ? -1 : measured[static_cast<size_t>(piece.members[static_cast<size_t>(t)])];
        picture.placement.push_back(image);
        if (image >= 0) placed[static_cast<size_t>(image)] = true;
      }
      // Column widths and row heights from any tile in them.
      for (int32_t c = 0; c < picture.columns; ++c) {
        for (int32_t r = 0; r < picture.rows; ++r) {
          const int32_t image = picture.placement[static_cast<size_t>(r * picture.columns + c)];
          if (image < 0) continue;
          picture.width += images[static_cast<size_t>(image)].Width();
          break;
        }
      }
      for (int32_t r = 0; r < picture.rows; ++r) {
        for (int32_t c = 0; c < picture.columns; ++c) {
          const int32_t image = picture.placement[static_cast<size_t>(r * picture.columns + c)];
          if (image < 0) continue;
          picture.height += images[static_cast<size_t>(image)].Height();
          break;
        }
      }
      result.pictures.push_back(std::move(picture));
    }
  }
  std::stable_sort(result.pictures.begin(), result.pictures.end(),
                   [](const AutoPicture& a, const AutoPicture& b) {
                     const auto count = [](const AutoPicture& p) {
                       return std::count_if(p.placement.begin(), p.placement.end(),
                                            [](int32_t i) { return i >= 0; });
                     };
                     return count(a) > count(b);
                   });
  for (size_t i = 0; i < images.size(); ++i) {
    if (!placed[i]) result.unplaced.push_back(static_cast<int32_t>(i));
  }
  return result;
}

TileImage ComposeAutoPicture(std::span<const TileImage> images, const AutoPicture& picture) {
  TileImage canvas;
  if (picture.width <= 0 || picture.height <= 0 ||
      !canvas.Create(picture.width, picture.height, 24)) {
    return canvas;
  }
  std::vector<int32_t> left(static_cast<size_t>(picture.columns), 0);
  std::vector<int32_t> top(static_cast<size_t>(picture.rows), 0);
  for (int32_t c = 0; c + 1 < picture.columns; ++c) {
    int32_t width = 0;
    for (int32_t r = 0; r < picture.rows && width == 0; ++r) {
      const int32_t image = picture.placement[static_cast<size_t>(r * picture.columns + c)];
      if (image >= 0) width = images[static_cast<size_t>(image)].Width();
    }
    left[static_cast<size_t>(c + 1)] = left[static_cast<size_t>(c)] + width;
  }
  for (int32_t r = 0; r + 1 < picture.rows; ++r) {
    int32_t height = 0;
    for (int32_t c = 0; c < picture.columns && height == 0; ++c) {
      const int32_t image = picture.placement[static_cast<size_t>(r * picture.columns + c)];
      if (image >= 0) height = images[static_cast<size_t>(image)].Height();
    }
    top[static_cast<size_t>(r + 1)] = top[static_cast<size_t>(r)] + height;
  }
  for (int32_t r = 0; r < picture.rows; ++r) {
    for (int32_t c = 0; c < picture.columns; ++c) {
      const int32_t index = picture.placement[static_cast<size_t>(r * picture.columns + c)];
      if (index < 0) continue;
      TileImage tile = images[static_cast<size_t>(index)];
      if (tile.ColorBits() != 24) tile.ConvertToTrueColor(24);
      const int32_t x0 = left[static_cast<size_t>(c)];
      const int32_t y0 = top[static_cast<size_t>(r)];
      const int32_t width = std::min(tile.Width(), picture.width - x0);
      for (int32_t y = 0; y < tile.Height() && y0 + y < picture.height; ++y) {
        if (width > 0)
          std::memcpy(canvas.PixelAddress(x0, y0 + y), tile.RowAddress(y),
                      static_cast<size_t>(width) * 3);
      }
    }
  }
  return canvas;
}

}  // namespace tilvex
