#include "assembly/automatic/several_pictures.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <map>
#include <utility>

#include "assembly/automatic/confidence.h"
#include "assembly/automatic/grid_shapes.h"
#include "assembly/automatic/growth.h"
#include "assembly/automatic/search.h"
#include "assembly/automatic/stray_tiles.h"

namespace tilvex {

namespace {

// A straight line between two pictures: its seams average at least this, none joins best buddies,
// and they are on average this many times worse than the second best partners of their tiles.
constexpr double kWeakLineSeam = 1.0;
constexpr double kWeakLineRatio = 1.5;

// So many such seams anywhere show pictures that were solved as one.
constexpr int32_t kImplausibleSeams = 3;

// How many times worse a seam is than a reference, at most 10. With no runner-up at all (a set of
// two tiles) the seam is measured against a third of a typical unrelated pair, so that a lone
// seam worse than kWeakLineSeam counts as implausible.
double Against(double seam, double reference) {
  if (!std::isfinite(reference)) reference = kWeakLineSeam / kWeakLineRatio;
  if (!(reference > 0)) return seam > 0 ? 10 : 1;
  return std::min(10.0, seam / reference);
}

// Two groups of tiles are one picture when solving them together adds seams that average better
// than this (a typical pair of unrelated tiles scores about 2) and none that no single picture
// would have.
constexpr double kMergeSeamLimit = 1.2;

// Groups of tiles joined by a shared side length: tiles of different groups can never touch.
std::vector<std::vector<int32_t>> SizeGroups(std::span<const int32_t> widths,
                                             std::span<const int32_t> heights) {
  const size_t n = widths.size();
  std::vector<int32_t> groupOf(n, -1);
  std::vector<std::vector<int32_t>> groups;
  for (size_t seed = 0; seed < n; ++seed) {
    if (groupOf[seed] >= 0) continue;
    const auto id = static_cast<int32_t>(groups.size());
    groups.emplace_back();
    std::vector<size_t> stack{seed};
    groupOf[seed] = id;
    while (!stack.empty()) {
      const size_t a = stack.back();
      stack.pop_back();
      groups.back().push_back(static_cast<int32_t>(a));
      for (size_t b = 0; b < n; ++b) {
        if (groupOf[b] < 0 && (widths[a] == widths[b] || heights[a] == heights[b])) {
          groupOf[b] = id;
          stack.push_back(b);
        }
      }
    }
    std::sort(groups.back().begin(), groups.back().end());
  }
  return groups;
}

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

// At most this many loose tiles are left out of a picture longer than 4:1.
constexpr size_t kMostLooseTiles = 2;

// Parts are grown again at most at this strictness (doubling from 1).
constexpr float kStrictestGrowth = 8;

class PageSolver {
 public:
  PageSolver(std::span<const BorderStrips> strips, const SeamTable& table,
             std::vector<int32_t> widths, std::vector<int32_t> heights,
             std::chrono::steady_clock::time_point deadline)
      : m_strips(strips),
        m_table(table),
        m_widths(std::move(widths)),
        m_heights(std::move(heights)),
        m_deadline(deadline) {}

  TileSet SetOf(std::span<const int32_t> members) const {
    return MakeTileSet(m_table, members, m_widths, m_heights);
  }

  Group Solve(std::vector<int32_t> members) const {
    Group group;
    group.members = std::move(members);
    const TileSet set = SetOf(group.members);
    group.solution = SolveTileSet(set, m_deadline);
    if (group.solution) {
      group.seams = SeamCount(*group.solution);
      group.cost = group.solution->cost;
    }
    return group;
  }

  // Splits the tiles into groups that grow together from confident placements: one per picture,
  // and single tiles that fit nowhere.
  std::vector<std::vector<int32_t>> GrownGroups(std::vector<int32_t> remaining,
                                                float strictness) const {
    std::vector<std::vector<int32_t>> segments;
    while (!remaining.empty()) {
      if (remaining.size() == 1 || std::chrono::steady_clock::now() >= m_deadline) {
        segments.push_back(remaining);
        break;
      }
      const TileSet set = SetOf(remaining);
      const auto start = static_cast<int32_t>(
          std::max_element(set.buddies.begin(), set.buddies.end()) - set.buddies.begin());
      std::vector<int32_t> segment;
      for (int32_t t : GrowGroup(set, start, strictness))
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
  void SolveGroup(std::vector<int32_t> members, std::vector<Group>& out) const {
    while (members.size() >= 2 &&
           (TakeSizeFixedPicture(members, out) || TakePicturesSharingAFullSize(members, out))) {
    }
    if (members.size() >= 2) Split(std::move(members), out);
  }

  // Solves the first picture the sizes fix and takes its tiles out of `members`.
  bool TakeSizeFixedPicture(std::vector<int32_t>& members, std::vector<Group>& out) const {
    for (const SizeFixedPicture& fixed : SizeFixedPictures(members, m_widths, m_heights)) {
      std::optional<Group> group = SolveFixed(fixed);
      if (!group) continue;
      if (fixed.mayHoldAnother) {
        if (std::optional<std::vector<Group>> parts = AsTwoPictures(fixed, *group)) {
          // The other pictures go back to the rest, where tiles of theirs the grid left out are.
          for (Group& part : *parts) {
            if (std::binary_search(part.members.begin(), part.members.end(), fixed.edges.front())) {
              members = Without(members, part.members);
              out.push_back(std::move(part));
            }
          }
          return true;
        }
      }
      // The last column and row are the picture's by their sizes; any other line may be a stray
      // of the full size, or part of another picture of it: its tiles go back to the rest.
      out.push_back(WithoutStrayLines(std::move(*group), fixed.edges));
      members = Without(members, out.back().members);
      return true;
    }
    return false;
  }

  // Solves the first pictures that share a full size, sharing its tiles the way whose seams
  // cost least on average, and takes their tiles out of `members`.
  bool TakePicturesSharingAFullSize(std::vector<int32_t>& members, std::vector<Group>& out) const {
    for (const SharedFullPictures& shared :
         PicturesSharingAFullSize(members, m_widths, m_heights, kMostShares)) {
      std::vector<Group> best;
      double bestAverage = std::numeric_limits<double>::infinity();
      for (const auto& share : shared.shares) {
        if (!best.empty() && std::chrono::steady_clock::now() >= m_deadline) break;
        std::vector<Group> groups = SolveShare(shared, share);
        double cost = 0;
        int32_t seams = 0;
        for (const Group& group : groups) {
          cost += group.cost;
          seams += group.seams;
        }
        if (!groups.empty() && seams > 0 && cost / seams < bestAverage) {
          bestAverage = cost / seams;
          best = std::move(groups);
        }
      }
      if (best.empty()) continue;
      for (Group& group : best) {
        members = Without(members, group.members);
        out.push_back(std::move(group));
      }
      return true;
    }
    return false;
  }

  // The picture the sizes fix and an even one of its tile size, when the seams show two: parted
  // by growth where they look like several pictures, else by solving the even one apart where a
  // line of them is no picture's (above kStrayLineContrast). Only that line, not the seams' looks,
  // opens the second way: on a 10 x 10 whose seams look wrong it took 0.6 s (tuning photos).
  std::optional<std::vector<Group>> AsTwoPictures(const SizeFixedPicture& fixed,
                                                  const Group& whole) const {
    if (LooksLikeSeveralPictures(SetOf(whole.members), *whole.solution)) {
      std::vector<Group> parts;
      SplitByGrowth(whole.members, 1, 1, parts);
      Merge(parts);
      if (KeepsEdgesTogether(parts, fixed.edges)) return parts;
    }
    if (WorstLineContrast(whole) > kStrayLineContrast) return BesideAnEvenPicture(fixed, whole);
    return std::nullopt;
  }

  // A picture the sizes fix with one narrower last column (shorter last row) may be that picture
  // beside an even one of its tile size: it keeps k full columns (rows), the even one takes the
  // rest. The k whose seams cost least on average, when the seams it drops are those of two
  // pictures (as Merge would keep them apart); nothing else.
  std::optional<std::vector<Group>> BesideAnEvenPicture(const SizeFixedPicture& fixed,
                                                        const Group& whole) const {
    std::vector<int32_t> edges = fixed.edges;
    std::sort(edges.begin(), edges.end());
    const auto length = static_cast<int32_t>(edges.size());
    const auto lines = static_cast<int32_t>(whole.members.size() - edges.size()) / length;
    std::optional<std::vector<Group>> best;
    double bestAverage = std::numeric_limits<double>::infinity();
    for (int32_t k = 1; k < lines; ++k) {
      if (best && std::chrono::steady_clock::now() >= m_deadline) break;
      const GridShape shape = fixed.narrowLastColumn ? GridShape{length, k + 1, true, false}
                                                     : GridShape{k + 1, length, false, true};
      const std::optional<std::vector<int32_t>> chosen =
          FillFrame(whole.members, shape, EdgeStarts(edges.front(), shape));
      if (!chosen) continue;
      std::vector<Group> parts;
      parts.push_back(Solve(*chosen));
      parts.push_back(Solve(Without(whole.members, *chosen)));
      // Each part must look like a picture, every line as plain as two tiles' seam must be to
      // join them alone: a stray taken in is for the stray lines to find. (The looser
      // kStrayLineContrast let a 2 x 1 of a stray and a strip's tile through, its seam at 4.6,
      // in the tests' strip with a stray; the tuning photos' figures are the same with either.)
      if (!parts[0].solution || !parts[1].solution ||
          WorstLineContrast(parts[0]) >= kPlainSeamContrast ||
          WorstLineContrast(parts[1]) >= kPlainSeamContrast)
        continue;
      const double average = (parts[0].cost + parts[1].cost) / (parts[0].seams + parts[1].seams);
      if (average < bestAverage) {
        bestAverage = average;
        best = std::move(parts);
      }
    }
    if (!best) return std::nullopt;
    const int32_t dropped = whole.seams - (*best)[0].seams - (*best)[1].seams;
    const double extra = whole.cost - (*best)[0].cost - (*best)[1].cost;
    if (dropped <= 0 || extra / dropped < kMergeSeamLimit) return std::nullopt;
    return best;
  }

  // The highest average contrast (SeamContrast) of the seams between two neighbouring columns,
  // or two neighbouring rows, of a solved group.
  double WorstLineContrast(const Group& group) const {
    const Arrangement& a = *group.solution;
    const int32_t rows = a.shape.rows, columns = a.shape.columns;
    const auto strips = [&](int32_t r, int32_t c) -> const BorderStrips* {
      const int32_t t = a.cells[static_cast<size_t>(r * columns + c)];
      return t < 0 ? nullptr
                   : &m_strips[static_cast<size_t>(group.members[static_cast<size_t>(t)])];
    };
    // Line i < columns lies left of column i, line columns + i above row i.
    std::vector<double> sum(static_cast<size_t>(columns + rows), 0);
    std::vector<int32_t> count(sum.size(), 0);
    for (int32_t r = 0; r < rows; ++r) {
      for (int32_t c = 0; c < columns; ++c) {
        const BorderStrips* here = strips(r, c);
        if (!here) continue;
        if (c > 0 && strips(r, c - 1)) {
          sum[static_cast<size_t>(c)] += SeamContrast(*strips(r, c - 1), *here, false);
          ++count[static_cast<size_t>(c)];
        }
        if (r > 0 && strips(r - 1, c)) {
          sum[static_cast<size_t>(columns + r)] += SeamContrast(*strips(r - 1, c), *here, true);
          ++count[static_cast<size_t>(columns + r)];
        }
      }
    }
    double worst = 0;
    for (size_t i = 0; i < sum.size(); ++i) {
      if (count[i] > 0) worst = std::max(worst, sum[i] / count[i]);
    }
    return worst;
  }

  // The pictures of one way of sharing: each but the last takes the full tiles that fit it best,
  // the last what is left. Empty when one of them fits no grid.
  std::vector<Group> SolveShare(const SharedFullPictures& shared,
                                std::span<const int32_t> share) const {
    std::vector<Group> groups;
    std::vector<int32_t> pool = shared.full;
    for (size_t i = 0; i < shared.edges.size(); ++i) {
      const auto length = static_cast<int32_t>(shared.edges[i].size());
      const GridShape shape = shared.lastColumns ? GridShape{length, share[i] + 1, true, false}
                                                 : GridShape{share[i] + 1, length, false, true};
      std::vector<int32_t> members = Sorted(shared.edges[i], pool);
      if (i + 1 < shared.edges.size()) {
        std::optional<std::vector<int32_t>> chosen =
            FillFrame(members, shape, EdgeStarts(shared.edges[i].front(), shape));
        if (!chosen) return {};
        members = std::move(*chosen);
      }
      Group group = Solve(members);
      if (!group.solution) return {};
      pool = Without(pool, group.members);
      groups.push_back(std::move(group));
    }
    return groups;
  }

  // Where a tile of the last column (row) may start a frame's growth: any place along it.
  static std::vector<Placement> EdgeStarts(int32_t tile, const GridShape& shape) {
    std::vector<Placement> starts;
    if (shape.narrowLastColumn) {
      for (int32_t r = 0; r < shape.rows; ++r) starts.push_back({tile, r, shape.columns - 1});
    } else {
      for (int32_t c = 0; c < shape.columns; ++c) starts.push_back({tile, shape.rows - 1, c});
    }
    return starts;
  }

  // The grid the sizes fix, with the full tiles that join it best when there are more than it
  // takes.
  std::optional<Group> SolveFixed(const SizeFixedPicture& fixed) const {
    std::vector<int32_t> members = Sorted(fixed.edges, fixed.full);
    if (fixed.full.size() != static_cast<size_t>(fixed.fullNeeded)) {
      const GridShape shape{fixed.rows, fixed.columns, fixed.narrowLastColumn, fixed.shortLastRow};
      const std::vector<Placement> starts =
          fixed.corner >= 0
              ? std::vector<Placement>{{fixed.corner, shape.rows - 1, shape.columns - 1}}
              : EdgeStarts(fixed.edges.front(), shape);
      std::optional<std::vector<int32_t>> chosen = FillFrame(members, shape, starts);
      if (!chosen) return std::nullopt;
      members = std::move(*chosen);
    }
    Group group = Solve(std::move(members));
    if (!group.solution) return std::nullopt;
    return group;
  }

  // The members of `pool` that fill `shape` at the least cost, grown from each start.
  std::optional<std::vector<int32_t>> FillFrame(const std::vector<int32_t>& pool,
                                                const GridShape& shape,
                                                std::span<const Placement> starts) const {
    const TileSet set = SetOf(pool);
    std::optional<Arrangement> best;
    for (const Placement& start : starts) {
      const Placement placed[] = {
          {static_cast<int32_t>(std::lower_bound(pool.begin(), pool.end(), start.tile) -
                                pool.begin()),
           start.row, start.column}};
      for (const Growth growth : {Growth::kConfident, Growth::kCheapest}) {
        Arrangement a = GrowInFrame(set, shape, placed, growth);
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
  static bool KeepsEdgesTogether(const std::vector<Group>& parts, std::span<const int32_t> edges) {
    for (const Group& part : parts) {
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
  void Split(std::vector<int32_t> members, std::vector<Group>& out) const {
    const TileSet set = SetOf(members);
    std::optional<Group> whole;
    if (!GridShapesFor(set).empty()) {
      whole = Solve(members);
      // Two images alone on a page are its picture when the picture goes on across their seam:
      // with no third, the table's values have nothing to be measured against.
      const bool alone = members.size() == 2 && m_table.count == 2 && PlainSeam(*whole);
      // Two tiles among other images are a picture only as plainly: two strays of one size meet
      // somehow, and their seam is measured against few rivals.
      if (members.size() == 2 && m_table.count > 2 && !PlainSeam(*whole)) return;
      if (alone || !LooksLikeSeveralPictures(set, *whole->solution)) {
        out.push_back(WithoutStrayLines(std::move(*whole)));
        return;
      }
    }
    const size_t count = members.size();
    std::vector<Group> groups;
    // Without the whole as a fallback, parts that fit no grid are grown again more strictly.
    SplitByGrowth(members, 1, whole ? 1 : kStrictestGrowth, groups);
    Merge(groups);
    if (whole && groups.size() == 1) {
      if (std::optional<std::vector<Group>> parts = GrownMoreStrictly(members, *whole))
        groups = std::move(*parts);
    }
    // Parts that fit no grid leave their tiles out; when that would be many, the whole set solved
    // as one picture keeps them.
    size_t left = 0;
    for (const Group& group : groups) left += group.solution ? 0 : group.members.size();
    if (whole &&
        (left > std::max<size_t>(2, count / 10) || (groups.size() >= 2 && NoTrustedPart(groups)))) {
      out.push_back(WithoutStrayLines(std::move(*whole)));
      return;
    }
    for (Group& group : groups) out.push_back(WithoutStrayLines(std::move(group)));
  }

  // Whether no part can be trusted as a picture (Confidence): parts that are all doubtful are
  // one picture solved wrongly and cut along its wrong seams, not several. On the tuning photos
  // this kept 66 tiles in their picture on two single-picture pages (a 6 x 8 and a 10 x 10 cut
  // into strips) and changed no mixed page; refusing the parts when any one, or the largest, is
  // doubtful lost a mixed page's picture.
  bool NoTrustedPart(const std::vector<Group>& parts) const {
    bool anySolved = false;
    for (const Group& part : parts) {
      if (!part.solution) continue;
      anySolved = true;
      const TileSet set = SetOf(part.members);
      if (Confidence({set, *part.solution, part.members, m_strips, m_table}) >= kLowConfidence)
        return false;
    }
    return anySolved;
  }

  // The parts of a group whose seams look like several pictures but which grows back whole: grown
  // again more and more strictly until it parts into pictures that the seams between them keep
  // apart (as Merge would).
  std::optional<std::vector<Group>> GrownMoreStrictly(const std::vector<int32_t>& members,
                                                      const Group& whole) const {
    for (float strictness = 2; strictness <= kStrictestGrowth; strictness *= 2) {
      std::vector<Group> parts;
      SplitByGrowth(members, strictness, strictness, parts);
      if (parts.size() < 2) continue;
      // Parts that fit no grid hold tiles of one picture cut apart: no sign of two.
      if (std::any_of(parts.begin(), parts.end(), [](const Group& g) { return !g.solution; }))
        return std::nullopt;
      Merge(parts);
      if (parts.size() < 2) return std::nullopt;
      double cost = 0;
      int32_t seams = 0;
      for (const Group& part : parts) {
        cost += part.cost;
        seams += part.seams;
      }
      const int32_t dropped = whole.seams - seams;
      if (dropped <= 0 || (whole.cost - cost) / dropped < kMergeSeamLimit) return std::nullopt;
      return parts;
    }
    return std::nullopt;
  }

  // A picture less any row or column whose every seam into the rest is far from a seam within a
  // picture: strays of the tile size that its grid took in. Their tiles are left out; a line
  // holding one of `kept` stays. Loose tiles go first (WithoutLooseTiles), before each line.
  Group WithoutStrayLines(Group group, std::span<const int32_t> kept = {}) const {
    // Each round solves the group again; past the deadline it stays as it is.
    while (group.solution && std::chrono::steady_clock::now() < m_deadline) {
      // A strip its tile count forces (a 2 x 2 and a stray of its tile size make 5) first loses
      // its loose tiles: cut at its ends instead, it loses the picture's tiles with the strays.
      Group squarer = WithoutLooseTiles(group);
      if (squarer.members.size() < group.members.size()) {
        group = std::move(squarer);
        continue;
      }
      const Arrangement& a = *group.solution;
      std::optional<std::vector<int32_t>> line = StrayLine(a, group.members, m_strips);
      if (!line) line = StrayEndOfStrip(a, group.members, m_strips);
      if (!line || std::any_of(line->begin(), line->end(), [kept](int32_t t) {
            return std::find(kept.begin(), kept.end(), t) != kept.end();
          }))
        break;
      Group rest = Solve(Without(group.members, *line));
      if (!rest.solution) break;
      group = std::move(rest);
    }
    return group;
  }

  // A picture that its tile count forces longer than 4:1, less its loosest tiles, when they leave
  // a count that makes a squarer picture whose seams are better on average: strays of the tile
  // size that made the count prime (a 3 x 4 and a stray solved as a 1 x 13). A count that has a
  // squarer grid is left alone: a 1 x 6 strip of 128 x 64 tiles is a picture in its own right.
  Group WithoutLooseTiles(Group group) const {
    if (!group.solution || group.members.size() < 4) return group;
    const TileSet set = SetOf(group.members);
    const std::vector<GridShape> shapes = GridShapesFor(set);
    if (std::any_of(shapes.begin(), shapes.end(), [&set](const GridShape& shape) {
          return LongerThanFourToOne(set, shape) == 0;
        }))
      return group;
    const std::vector<int32_t> loose = LooseTiles(set);
    double average = group.cost / std::max(1, group.seams);
    std::optional<Group> best;
    std::vector<int32_t> taken;
    for (size_t k = 0; k < std::min<size_t>(kMostLooseTiles, loose.size()); ++k) {
      if (std::chrono::steady_clock::now() >= m_deadline) break;
      taken.push_back(group.members[static_cast<size_t>(loose[k])]);
      std::sort(taken.begin(), taken.end());
      Group rest = Solve(Without(group.members, taken));
      if (!rest.solution || rest.seams == 0) continue;
      if (LongerThanFourToOne(SetOf(rest.members), rest.solution->shape) > 0) continue;
      if (rest.cost / rest.seams < average) {
        average = rest.cost / rest.seams;
        best = std::move(rest);
      }
    }
    return best ? std::move(*best) : std::move(group);
  }

  // Whether the one seam of a picture of two tiles looks like the inside of a picture.
  bool PlainSeam(const Group& pair) const {
    const Arrangement& a = *pair.solution;
    const auto strips = [&](size_t place) -> const BorderStrips& {
      return m_strips[static_cast<size_t>(pair.members[static_cast<size_t>(a.cells[place])])];
    };
    return SeamContrast(strips(0), strips(1), a.shape.rows == 2) < kPlainSeamContrast;
  }

  // Grown parts whose sizes fit no grid hold tiles of two pictures: they are grown again with
  // a stricter stop.
  void SplitByGrowth(std::vector<int32_t> members, float strictness, float strictest,
                     std::vector<Group>& out) const {
    for (auto& segment : GrownGroups(std::move(members), strictness)) {
      Group group = Solve(std::move(segment));
      if (group.solution || group.members.size() < 2) {
        out.push_back(std::move(group));
      } else if (strictness < strictest && std::chrono::steady_clock::now() < m_deadline) {
        SplitByGrowth(std::move(group.members), 2 * strictness, strictest, out);
      } else {
        SplitBySize(std::move(group), out);
      }
    }
  }

  // A part that fits no grid however strictly it was grown, as the pictures its tile sizes make
  // alone: a strip of 64 px squares beside a 2 x 2 of 128 x 64 tiles shares their height, so the
  // two grow into one part that no grid takes. Merge joins back what belongs together.
  void SplitBySize(Group group, std::vector<Group>& out) const {
    std::map<std::pair<int32_t, int32_t>, std::vector<int32_t>> bySize;
    for (int32_t m : group.members) {
      bySize[{m_widths[static_cast<size_t>(m)], m_heights[static_cast<size_t>(m)]}].push_back(m);
    }
    if (bySize.size() < 2) {
      out.push_back(std::move(group));
      return;
    }
    for (auto& [size, tiles] : bySize) out.push_back(Solve(std::move(tiles)));
  }

  // Joins groups while solving two together adds only plausible seams: a picture that the growth
  // cut in two (flat sky, a weak seam) comes back whole, two pictures stay apart.
  void Merge(std::vector<Group>& groups) const {
    for (;;) {
      double bestExtra = kMergeSeamLimit;
      std::optional<Group> bestUnion;
      size_t bestI = 0, bestJ = 0;
      for (size_t i = 0; i < groups.size(); ++i) {
        for (size_t j = i + 1; j < groups.size(); ++j) {
          if (std::chrono::steady_clock::now() >= m_deadline) break;
          std::optional<std::pair<double, Group>> joined = Joined(groups[i], groups[j]);
          if (!joined || joined->first >= bestExtra) continue;
          bestExtra = joined->first;
          bestUnion = std::move(joined->second);
          bestI = i;
          bestJ = j;
        }
      }
      if (!bestUnion) return;
      groups[bestI] = std::move(*bestUnion);
      groups.erase(groups.begin() + static_cast<std::ptrdiff_t>(bestJ));
    }
  }

  // The two groups solved as one, with the average cost of the seams that joining them adds;
  // nothing when together they fit no grid, look like several pictures or add no seam.
  std::optional<std::pair<double, Group>> Joined(const Group& a, const Group& b) const {
    std::vector<int32_t> members = a.members;
    members.insert(members.end(), b.members.begin(), b.members.end());
    std::sort(members.begin(), members.end());
    if (GridShapesFor(SetOf(members)).empty()) return std::nullopt;
    Group joined = Solve(members);
    if (!joined.solution || LooksLikeSeveralPictures(SetOf(members), *joined.solution))
      return std::nullopt;
    const int32_t extraSeams = joined.seams - a.seams - b.seams;
    if (extraSeams <= 0) return std::nullopt;
    const double extra = (joined.cost - a.cost - b.cost) / extraSeams;
    return std::pair{extra, std::move(joined)};
  }

 private:
  std::span<const BorderStrips> m_strips;
  const SeamTable& m_table;
  std::vector<int32_t> m_widths, m_heights;
  std::chrono::steady_clock::time_point m_deadline;
};

}  // namespace

bool LooksLikeSeveralPictures(const TileSet& set, const Arrangement& a) {
  const int32_t rows = a.shape.rows, columns = a.shape.columns;
  auto at = [&a, columns](int32_t r, int32_t c) {
    return a.cells[static_cast<size_t>(r * columns + c)];
  };
  // One line per seam direction and position: sum of costs, of ratios, buddies, seams.
  struct Line {
    double cost = 0, ratio = 0;
    bool buddies = false;
    int32_t seams = 0;
  };
  std::vector<Line> between(static_cast<size_t>(columns + rows));
  int32_t implausible = 0;
  auto add = [&](Line& line, double cost, double reference, bool buddies) {
    const double ratio = Against(cost, reference);
    // Without a runner-up, being each other's best says nothing.
    buddies = buddies && std::isfinite(reference);
    line.cost += cost;
    line.ratio += ratio;
    line.buddies |= buddies;
    ++line.seams;
    implausible += !buddies && cost > kWeakLineSeam && ratio > kWeakLineRatio;
  };
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < columns; ++c) {
      const int32_t t = at(r, c);
      if (t < 0) continue;
      const auto ut = static_cast<size_t>(t);
      if (c + 1 < columns && at(r, c + 1) >= 0) {
        const int32_t u = at(r, c + 1);
        add(between[static_cast<size_t>(c + 1)], SeamCost(set.Right(t, u)),
            std::min(set.secondRight[ut], set.secondLeft[static_cast<size_t>(u)]),
            BuddiesRight(set, t, u));
      }
      if (r + 1 < rows && at(r + 1, c) >= 0) {
        const int32_t u = at(r + 1, c);
        add(between[static_cast<size_t>(columns + r + 1)], SeamCost(set.Below(t, u)),
            std::min(set.secondBelow[ut], set.secondAbove[static_cast<size_t>(u)]),
            BuddiesBelow(set, t, u));
      }
    }
  }
  if (implausible >= kImplausibleSeams) return true;
  return std::any_of(between.begin(), between.end(), [](const Line& line) {
    return line.seams > 0 && !line.buddies && line.cost / line.seams > kWeakLineSeam &&
           line.ratio / line.seams > kWeakLineRatio;
  });
}

std::vector<Group> FindPictures(std::span<const BorderStrips> strips, const SeamTable& table,
                                std::vector<int32_t> widths, std::vector<int32_t> heights,
                                std::chrono::steady_clock::time_point deadline) {
  std::vector<Group> groups;
  std::vector<std::vector<int32_t>> sized = SizeGroups(widths, heights);
  const PageSolver solver(strips, table, std::move(widths), std::move(heights), deadline);
  for (auto& group : sized) {
    if (group.size() >= 2) solver.SolveGroup(std::move(group), groups);
  }
  std::erase_if(groups, [](const Group& g) { return !g.solution || g.members.size() < 2; });
  return groups;
}

}  // namespace tilvex
