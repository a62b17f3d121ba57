#include "assembly/automatic/merging.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <set>
#include <vector>

#include "assembly/automatic/growth.h"
#include "assembly/automatic/refinement.h"

namespace tilvex {

namespace {

// Each seam a join would make counts as evidence: 1 - its dissimilarity over the best one either
// tile has with another partner on that side, so a clear best match counts up to 1, a seam as
// good as its rivals nothing, and a seam worse than the tiles' own best choices against the join
// (down to kWorstEvidence, so that one bad seam does not outweigh a long boundary). Blocks are
// joined while some join has evidence above kLeastEvidence.
constexpr float kWorstEvidence = -2.0f;
constexpr float kLeastEvidence = 0.0f;
// The partners tried on each open side of each tile, best first.
constexpr size_t kPartnersTried = 4;
// Seams are measured against their median over all pairs, so an unrelated pair costs about this.
constexpr float kUnrelatedSeam = 1.0f;
// How many unrelated seams a join's own seams are averaged with. On the tuning photos (core grids,
// direct / perfect) 0.3 gave 97.7 / 93.1 %, 1 gave 97.7 / 92.9 and 3 gave 97.5 / 92.9; without
// this second stage 97.7 / 92.9 with 88 tiles left out of their picture against 23.
constexpr float kUnrelatedWeight = 0.3f;

// A block: tiles at places relative to each other, on an unbounded board.
struct Block {
  std::vector<Placement> tiles;
  int32_t minRow = 0, maxRow = 0, minColumn = 0, maxColumn = 0;
  int32_t narrowColumn = INT_MIN;  // where its narrower tiles stand, if it has any
  int32_t shortRow = INT_MIN;
};

constexpr int32_t kRowStep[4] = {0, 0, 1, -1};  // right, left, below, above
constexpr int32_t kColumnStep[4] = {1, -1, 0, 0};

// A join of two blocks: `moved`'s tiles shifted by (dr, dc) beside `kept`'s.
struct Join {
  int32_t kept = -1, moved = -1;
  int32_t dr = 0, dc = 0;
  float evidence = 0;
  float cost = 0;  // the seams' dissimilarities, summed
  int32_t seams = 0;
};

class Merger {
 public:
  Merger(const TileSet& set, const GridShape& shape) : m_set(set), m_shape(shape) {
    const auto n = static_cast<size_t>(set.count);
    m_blockOf.resize(n);
    m_blocks.resize(n);
    // A block fits the frame and holds its first tile at (0, 0), so its places lie within the
    // frame's size of it either way.
    m_boardRows = 2 * shape.rows - 1;
    m_boardColumns = 2 * shape.columns - 1;
    m_board.assign(n * static_cast<size_t>(m_boardRows) * static_cast<size_t>(m_boardColumns), -1);
    for (int32_t t = 0; t < set.count; ++t) {
      m_blockOf[static_cast<size_t>(t)] = t;
      Block& block = m_blocks[static_cast<size_t>(t)];
      block.tiles.push_back({t, 0, 0});
      const uint8_t kind = set.kind[static_cast<size_t>(t)];
      if (kind & TileSet::kNarrow) block.narrowColumn = 0;
      if (kind & TileSet::kShort) block.shortRow = 0;
      m_place.push_back({t, 0, 0});
      Cell(t, 0, 0) = t;
    }
    for (int side = 0; side < 4; ++side) {
      m_partners[side] = Partners(side);
      m_partnerOf[side].resize(n);
      for (int32_t t = 0; t < set.count; ++t) {
        for (int32_t u : m_partners[side][static_cast<size_t>(t)])
          m_partnerOf[side][static_cast<size_t>(u)].push_back(t);
      }
    }
  }

  // Starts from the blocks of `a` whose tiles are joined by best-buddy seams, each as it stands
  // there; run before Run.
  void StartFrom(const Arrangement& a) {
    ForEachSeam(a, [&](int32_t t, int32_t u, bool below) {
      if (!(below ? BuddiesBelow(m_set, t, u) : BuddiesRight(m_set, t, u))) return;
      const int32_t kept = m_blockOf[static_cast<size_t>(t)];
      const int32_t moved = m_blockOf[static_cast<size_t>(u)];
      if (kept == moved) return;
      const Placement& pt = m_place[static_cast<size_t>(t)];
      const Placement& pu = m_place[static_cast<size_t>(u)];
      Combine({kept, moved, pt.row + (below ? 1 : 0) - pu.row,
               pt.column + (below ? 0 : 1) - pu.column});
    });
  }

  void Run(std::chrono::steady_clock::time_point deadline) {
    std::set<std::array<int32_t, 4>> seen;
    for (int32_t b = 0; b < m_set.count; ++b) AddJoinsOf(b, seen);
    while (std::chrono::steady_clock::now() < deadline) {
      const Join* join = BestJoin(false);
      if (join == nullptr || join->evidence <= kLeastEvidence) break;
      Apply(*join);
    }
    // The rest by their seams' own cost: where every seam is as good as its rivals (sky, fog), a
    // long boundary of cheap seams still says where a block belongs.
    while (std::chrono::steady_clock::now() < deadline) {
      const Join* join = BestJoin(true);
      if (join == nullptr) break;
      Apply(*join);
    }
  }

  const Block& Largest() const {
    return *std::max_element(m_blocks.begin(), m_blocks.end(), [](const Block& x, const Block& y) {
      return x.tiles.size() < y.tiles.size();
    });
  }

 private:
  float Seam(int32_t t, int32_t u, int side) const { return SeamOnSide(m_set, t, u, side); }

  float Evidence(int32_t t, int32_t u, int side) const {
    const float d = Seam(t, u, side);
    if (!std::isfinite(d)) return -std::numeric_limits<float>::infinity();
    const float rival =
        std::min(RivalOnSide(m_set, t, u, side), RivalOnSide(m_set, u, t, side ^ 1));
    if (!std::isfinite(rival)) return kWorstEvidence;
    return std::max(kWorstEvidence, 1 - d / std::max(rival, 1e-6f));
  }

  // Per tile, its kPartnersTried best partners on `side`.
  std::vector<std::vector<int32_t>> Partners(int side) const {
    std::vector<std::vector<int32_t>> partners(static_cast<size_t>(m_set.count));
    std::vector<int32_t> order;
    for (int32_t t = 0; t < m_set.count; ++t) {
      order.clear();
      for (int32_t u = 0; u < m_set.count; ++u) {
        if (u != t && std::isfinite(Seam(t, u, side))) order.push_back(u);
      }
      const size_t keep = std::min(kPartnersTried, order.size());
      std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(keep),
                        order.end(),
                        [&](int32_t a, int32_t b) { return Seam(t, a, side) < Seam(t, b, side); });
      order.resize(keep);
      partners[static_cast<size_t>(t)] = order;
    }
    return partners;
  }

  int32_t At(int32_t block, int32_t row, int32_t column) const {
    if (std::abs(row) >= m_shape.rows || std::abs(column) >= m_shape.columns) return -1;
    return m_board[CellIndex(block, row, column)];
  }

  size_t CellIndex(int32_t block, int32_t row, int32_t column) const {
    return (static_cast<size_t>(block) * static_cast<size_t>(m_boardRows) +
            static_cast<size_t>(row + m_shape.rows - 1)) *
               static_cast<size_t>(m_boardColumns) +
           static_cast<size_t>(column + m_shape.columns - 1);
  }

  int32_t& Cell(int32_t block, int32_t row, int32_t column) {
    return m_board[CellIndex(block, row, column)];
  }

  // A join's seams on average, pulled towards a typical unrelated pair the fewer they are.
  static float Score(const Join& join) {
    return (join.cost + kUnrelatedWeight * kUnrelatedSeam) /
           (static_cast<float>(join.seams) + kUnrelatedWeight);
  }

  // The best of the joins found so far: by evidence, or by `byCost` the lowest Score; the first
  // found among equals.
  const Join* BestJoin(bool byCost) const {
    const Join* best = nullptr;
    for (const Join& join : m_joins) {
      const bool better =
          best == nullptr || (byCost ? Score(join) < Score(*best) : join.evidence > best->evidence);
      if (better) best = &join;
    }
    return best;
  }

  // Every join that block b can make through a seam of one of its tiles with one of that tile's
  // best partners, or of a tile of another block that has one of b's tiles among its best.
  // `seen` holds the joins already found (block kept, block moved, the shift).
  void AddJoinsOf(int32_t b, std::set<std::array<int32_t, 4>>& seen) {
    for (const Placement& p : m_blocks[static_cast<size_t>(b)].tiles) {
      for (int side = 0; side < 4; ++side) {
        for (int32_t u : m_partners[side][static_cast<size_t>(p.tile)])
          TryJoin(p.tile, u, side, seen);
        for (int32_t t : m_partnerOf[side][static_cast<size_t>(p.tile)])
          TryJoin(t, p.tile, side, seen);
      }
    }
  }

  // The join that puts u on `side` of t, the larger block kept, unless it was seen or the blocks
  // cannot join so.
  void TryJoin(int32_t t, int32_t u, int side, std::set<std::array<int32_t, 4>>& seen) {
    int32_t kept = m_blockOf[static_cast<size_t>(t)];
    int32_t moved = m_blockOf[static_cast<size_t>(u)];
    if (kept == moved) return;
    const Placement& pt = m_place[static_cast<size_t>(t)];
    const Placement& pu = m_place[static_cast<size_t>(u)];
    if (At(kept, pt.row + kRowStep[side], pt.column + kColumnStep[side]) >= 0) return;
    int32_t dr = pt.row + kRowStep[side] - pu.row;
    int32_t dc = pt.column + kColumnStep[side] - pu.column;
    if (m_blocks[static_cast<size_t>(moved)].tiles.size() >
        m_blocks[static_cast<size_t>(kept)].tiles.size()) {
      std::swap(kept, moved);
      dr = -dr;
      dc = -dc;
    }
    if (!seen.insert({kept, moved, dr, dc}).second) return;
    Join join{kept, moved, dr, dc};
    if (Evaluate(join)) m_joins.push_back(join);
  }

  // Sums the join's evidence over every seam it makes; false when the blocks overlap, a seam
  // joins sides of different lengths, or the joined block fits no frame of the shape.
  bool Evaluate(Join& join) const {
    const Block& kept = m_blocks[static_cast<size_t>(join.kept)];
    const Block& moved = m_blocks[static_cast<size_t>(join.moved)];
    Block bounds;
    bounds.minRow = std::min(kept.minRow, moved.minRow + join.dr);
    bounds.maxRow = std::max(kept.maxRow, moved.maxRow + join.dr);
    bounds.minColumn = std::min(kept.minColumn, moved.minColumn + join.dc);
    bounds.maxColumn = std::max(kept.maxColumn, moved.maxColumn + join.dc);
    bounds.narrowColumn = kept.narrowColumn;
    bounds.shortRow = kept.shortRow;
    if (!MergeLine(bounds.narrowColumn, moved.narrowColumn, join.dc) ||
        !MergeLine(bounds.shortRow, moved.shortRow, join.dr) || !FitsFrame(bounds) ||
        !OnTheirLines(bounds, kept.tiles, 0, 0) ||
        !OnTheirLines(bounds, moved.tiles, join.dr, join.dc))
      return false;
    float evidence = 0;
    for (const Placement& p : moved.tiles) {
      const int32_t row = p.row + join.dr, column = p.column + join.dc;
      if (At(join.kept, row, column) >= 0) return false;
      for (int side = 0; side < 4; ++side) {
        const int32_t u = At(join.kept, row + kRowStep[side], column + kColumnStep[side]);
        if (u < 0) continue;
        const float e = Evidence(p.tile, u, side);
        if (!std::isfinite(e)) return false;
        evidence += e;
        join.cost += Seam(p.tile, u, side);
        ++join.seams;
      }
    }
    join.evidence = evidence;
    return true;
  }

  void Apply(const Join& applied) {
    const Join join = applied;  // `applied` lives in m_joins, which this changes
    Combine(join);
    std::erase_if(m_joins, [&join](const Join& j) {
      return j.kept == join.kept || j.moved == join.kept || j.kept == join.moved ||
             j.moved == join.moved;
    });
    std::set<std::array<int32_t, 4>> seen;
    AddJoinsOf(join.kept, seen);
  }

  // Puts the moved block's tiles into the kept one.
  void Combine(const Join& join) {
    Block& kept = m_blocks[static_cast<size_t>(join.kept)];
    Block& moved = m_blocks[static_cast<size_t>(join.moved)];
    MergeLine(kept.narrowColumn, moved.narrowColumn, join.dc);
    MergeLine(kept.shortRow, moved.shortRow, join.dr);
    kept.minRow = std::min(kept.minRow, moved.minRow + join.dr);
    kept.maxRow = std::max(kept.maxRow, moved.maxRow + join.dr);
    kept.minColumn = std::min(kept.minColumn, moved.minColumn + join.dc);
    kept.maxColumn = std::max(kept.maxColumn, moved.maxColumn + join.dc);
    for (const Placement& p : moved.tiles) {
      const Placement shifted{p.tile, p.row + join.dr, p.column + join.dc};
      kept.tiles.push_back(shifted);
      Cell(join.kept, shifted.row, shifted.column) = p.tile;
      Cell(join.moved, p.row, p.column) = -1;
      m_place[static_cast<size_t>(p.tile)] = shifted;
      m_blockOf[static_cast<size_t>(p.tile)] = join.kept;
    }
    moved = Block{};
  }

  // Whether each tile stands on the line of narrower (shorter) tiles exactly when it is one.
  bool OnTheirLines(const Block& joined, const std::vector<Placement>& tiles, int32_t dr,
                    int32_t dc) const {
    return std::all_of(tiles.begin(), tiles.end(), [&](const Placement& p) {
      const uint8_t kind = m_set.kind[static_cast<size_t>(p.tile)];
      const bool narrow = (kind & TileSet::kNarrow) != 0, isShort = (kind & TileSet::kShort) != 0;
      return (joined.narrowColumn == INT_MIN || narrow == (p.column + dc == joined.narrowColumn)) &&
             (joined.shortRow == INT_MIN || isShort == (p.row + dr == joined.shortRow));
    });
  }

  // The line of narrower (shorter) tiles after the join; false when the two blocks put them on
  // different lines.
  static bool MergeLine(int32_t& line, int32_t other, int32_t shift) {
    if (other == INT_MIN) return true;
    if (line == INT_MIN) {
      line = other + shift;
      return true;
    }
    return line == other + shift;
  }

  bool FitsFrame(const Block& b) const {
    return FitsAlong(b.minColumn, b.maxColumn, b.narrowColumn, m_shape.columns,
                     m_shape.narrowLastColumn) &&
           FitsAlong(b.minRow, b.maxRow, b.shortRow, m_shape.rows, m_shape.shortLastRow);
  }

  static bool FitsAlong(int32_t lo, int32_t hi, int32_t last, int32_t length, bool unevenLast) {
    if (hi - lo + 1 > length) return false;
    if (!unevenLast || last == INT_MIN) return hi - lo + 1 <= length - (unevenLast ? 1 : 0);
    return hi == last;
  }

  const TileSet& m_set;
  GridShape m_shape;
  std::vector<int32_t> m_blockOf;
  std::vector<Block> m_blocks;
  int32_t m_boardRows = 0, m_boardColumns = 0;
  std::vector<int32_t> m_board;    // by block, its places on a board around its first tile
  std::vector<Placement> m_place;  // by tile: its place in its block
  std::vector<std::vector<int32_t>> m_partners[4];
  // By tile and side: the tiles that have it among their partners on that side.
  std::vector<std::vector<int32_t>> m_partnerOf[4];
  std::vector<Join> m_joins;  // every join the blocks as they are can make, found in order
};

// Every offset of the block in the frame that keeps its narrower tiles in the last column and its
// shorter ones in the last row (and the others out of them).
std::vector<std::pair<int32_t, int32_t>> OffsetsInFrame(const Block& block,
                                                        const GridShape& shape) {
  const auto range = [](int32_t lo, int32_t hi, int32_t last, int32_t length, bool unevenLast) {
    std::vector<int32_t> offsets;
    if (unevenLast && last != INT_MIN) {
      offsets.push_back(length - 1 - last);
      return offsets;
    }
    const int32_t end = length - (unevenLast ? 1 : 0);
    for (int32_t d = -lo; d + hi < end; ++d) offsets.push_back(d);
    return offsets;
  };
  std::vector<std::pair<int32_t, int32_t>> offsets;
  for (int32_t dr :
       range(block.minRow, block.maxRow, block.shortRow, shape.rows, shape.shortLastRow)) {
    for (int32_t dc : range(block.minColumn, block.maxColumn, block.narrowColumn, shape.columns,
                            shape.narrowLastColumn))
      offsets.emplace_back(dr, dc);
  }
  return offsets;
}

}  // namespace

std::optional<Arrangement> MergeInFrame(FrameGrowth& frames, const GridShape& shape,
                                        std::chrono::steady_clock::time_point deadline,
                                        const Arrangement* from) {
  Merger merger(frames.Set(), shape);
  if (from != nullptr) merger.StartFrom(*from);
  merger.Run(deadline);
  const Block& largest = merger.Largest();
  if (largest.tiles.size() < 2) return std::nullopt;
  std::optional<Arrangement> best;
  for (const auto& [dr, dc] : OffsetsInFrame(largest, shape)) {
    if (best && std::chrono::steady_clock::now() >= deadline) break;
    std::vector<Placement> placed = largest.tiles;
    for (Placement& p : placed) {
      p.row += dr;
      p.column += dc;
    }
    Arrangement a = frames.Grow(shape, placed);
    if (!best || a.cost < best->cost) best = std::move(a);
  }
  return best;
}

bool MergeAgainWhileCheaper(FrameGrowth& frames, Arrangement& arrangement, size_t rounds,
                            std::chrono::steady_clock::time_point deadline) {
  const TileSet& set = frames.Set();
  bool changed = false;
  double cost = ComparableCost(set, arrangement);
  for (size_t round = 0; round < rounds && std::chrono::steady_clock::now() < deadline; ++round) {
    std::optional<Arrangement> again =
        MergeInFrame(frames, arrangement.shape, deadline, &arrangement);
    if (!again) break;
    Refine(frames, *again, deadline);
    const double againCost = ComparableCost(set, *again);
    if (againCost >= cost - 1e-9) break;
    arrangement = std::move(*again);
    cost = againCost;
    changed = true;
  }
  return changed;
}

}  // namespace tilvex
