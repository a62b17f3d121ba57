#include "assembly/automatic/growth.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <utility>

#include "assembly/automatic/cost_rows.h"

namespace tilvex {

namespace {

constexpr float kInf = SeamTable::kNoSeam;

// A grown segment stops at the first placement of confidence below kSegmentConfidence whose seams
// average worse than kSegmentSeamFactor times the segment's median seam so far, and worse than
// kSegmentSeamFloor (in units of the median seam's terms, so a typical pair of unrelated tiles
// scores about 2): the tiles left are another picture's.
constexpr float kSegmentSeamFloor = 0.25f;
constexpr float kSegmentSeamFactor = 4.0f;
constexpr float kSegmentConfidence = 0.3f;

// 1 - best / second, the confidence of a choice over the runner-up. With no runner-up the choice
// is measured against 1, about half a typical unrelated pair.
float Confidence(float best, float second) {
  if (!std::isfinite(second)) second = 1;
  if (second <= 0) return 0;
  return 1 - best / second;
}

struct Side {
  int32_t dr, dc;
};
constexpr Side kSides[4] = {{0, 1}, {0, -1}, {1, 0}, {-1, 0}};  // right, left, below, above

// A tile placed next to an empty place, and on which side of it (an index into kSides).
struct Arrival {
  int32_t side = 0;
  int32_t tile = -1;
};

// One empty place next to placed tiles, with what each free tile would cost there.
struct Slot {
  int32_t cell = 0;
  int32_t neighbours = 0;
  // In the order they came, so that costs summed when first needed come out as if summed on the
  // way.
  std::array<Arrival, 4> arrivals{};
  bool costed = false;  // the cost of each tile there is summed over every neighbour so far
  bool active = true;
  bool blocked = false;  // right of a narrower tile or below a shorter one
  bool dirty = true;
  uint8_t allowed = 0xFF;  // the kinds the frame let in when the best tiles were found
  size_t costs = 0;        // where the slot's cost of each tile starts in the grower's cost table
  int32_t best = -1, second = -1;
  float bestCost = kInf, secondCost = kInf;
  float score = 0;  // two-sided confidence of the best tile
};

std::vector<float>& CostTablePool() {
  static thread_local std::vector<float> pool;
  return pool;
}
std::vector<float> TakeCostTable() { return std::exchange(CostTablePool(), {}); }

// Greedy growth on a board: the frame of `shape` floats on a board twice its size, or sits on a
// board of its size (fixed) when tiles are placed before the growth.
class Grower {
 public:
  Grower(const TileSet& set, const GridShape& shape, bool fixed, bool useKinds,
         Growth growth = Growth::kConfident)
      : m_set(set),
        m_growth(growth),
        m_shape(shape),
        m_useKinds(useKinds),
        m_kindsMatter(useKinds && std::any_of(set.kind.begin(), set.kind.end(),
                                              [](uint8_t kind) { return kind != 0; })),
        m_boardRows(fixed ? shape.rows : 2 * shape.rows - 1),
        m_boardColumns(fixed ? shape.columns : 2 * shape.columns - 1),
        m_occupant(static_cast<size_t>(m_boardRows) * static_cast<size_t>(m_boardColumns), -1),
        m_slotOf(m_occupant.size(), -1),
        m_freeRow(static_cast<size_t>(set.count), 0.0f) {
    m_free.resize(static_cast<size_t>(set.count));
    std::iota(m_free.begin(), m_free.end(), 0);
    if (fixed) {
      if (shape.narrowLastColumn) m_lastColumn = shape.columns - 1;
      if (shape.shortLastRow) m_lastRow = shape.rows - 1;
    }
  }

  Grower(const Grower&) = delete;
  Grower& operator=(const Grower&) = delete;
  ~Grower() {
    if (m_costs.capacity() > CostTablePool().capacity()) CostTablePool() = std::move(m_costs);
  }

  int32_t CenterRow() const { return (m_boardRows - 1) / 2; }
  int32_t CenterColumn() const { return (m_boardColumns - 1) / 2; }

  void Place(int32_t row, int32_t column, int32_t tile) {
    const int32_t cell = row * m_boardColumns + column;
    m_occupant[static_cast<size_t>(cell)] = tile;
    m_free.erase(std::find(m_free.begin(), m_free.end(), tile));
    m_freeRow[static_cast<size_t>(tile)] = kInf;
    if (m_wholeRows) {
      for (int32_t s : m_active) {
        const Slot& slot = m_slots[static_cast<size_t>(s)];
        if (slot.costed) m_costs[slot.costs + static_cast<size_t>(tile)] = kInf;
      }
    }
    if (const int32_t s = m_slotOf[static_cast<size_t>(cell)]; s >= 0) {
      m_slots[static_cast<size_t>(s)].active = false;
    }
    Extend(row, column, Kind(tile));
    for (int side = 0; side < 4; ++side)
      Meet(row + kSides[side].dr, column + kSides[side].dc, side, tile);
    for (int32_t s : m_active) {
      Slot& slot = m_slots[static_cast<size_t>(s)];
      if (slot.best == tile || slot.second == tile) slot.dirty = true;
    }
    std::erase_if(m_active, [this](int32_t s) { return !m_slots[static_cast<size_t>(s)].active; });
  }

  struct Choice {
    int32_t slot = -1;
    int32_t tile = -1;
    float score = -kInf;
    float seam = kInf;  // average dissimilarity over the place's neighbours
  };

  // The (place, tile) pair of highest two-sided confidence; slot -1 when nothing fits anywhere.
  Choice Best() {
    Choice choice;
    int32_t choiceNeighbours = 0;
    for (int32_t s : m_active) {
      Slot& slot = m_slots[static_cast<size_t>(s)];
      if (slot.blocked) continue;
      Evaluate(slot);
      if (slot.best < 0) continue;
      const float score = slot.score;
      const float seam = slot.bestCost / static_cast<float>(slot.neighbours);
      const bool better =
          score > choice.score ||
          (score == choice.score && (slot.neighbours > choiceNeighbours ||
                                     (slot.neighbours == choiceNeighbours && seam < choice.seam)));
      if (better) {
        choice = {s, slot.best, score, seam};
        choiceNeighbours = slot.neighbours;
      }
    }
    return choice;
  }

  void Take(const Choice& choice) {
    const int32_t cell = m_slots[static_cast<size_t>(choice.slot)].cell;
    Place(cell / m_boardColumns, cell % m_boardColumns, choice.tile);
  }

  void Run() {
    ChooseCostRows();
    while (!m_free.empty()) {
      const Choice choice = Best();
      if (choice.slot < 0) break;
      Take(choice);
    }
  }

  // Grows while the placements stay plausible: a placement of low confidence whose seams are far
  // worse than the segment's typical seam so far is the edge of the picture.
  void RunWhilePlausible(float strictness) {
    ChooseCostRows();
    std::vector<float> seams;
    while (!m_free.empty()) {
      const Choice choice = Best();
      if (choice.slot < 0) break;
      float typical = 0;
      if (!seams.empty()) {
        std::vector<float> sorted = seams;
        const auto middle = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2);
        std::nth_element(sorted.begin(), middle, sorted.end());
        typical = *middle;
      }
      const float limit = std::max(kSegmentSeamFloor, kSegmentSeamFactor * typical) / strictness;
      if (choice.seam > limit && choice.score < kSegmentConfidence) break;
      seams.push_back(choice.seam);
      Take(choice);
    }
  }

  std::vector<int32_t> PlacedTiles() const {
    std::vector<int32_t> tiles;
    for (int32_t t = 0; t < m_set.count; ++t) {
      if (!(m_freeRow[static_cast<size_t>(t)] < kInf)) tiles.push_back(t);
    }
    return tiles;
  }

  // The frame's window on the board. It holds every tile: the grid shapes fit the tile count and
  // the frame keeps growth inside one such grid, so growth never stops with a tile left.
  Arrangement Finish() {
    const int32_t rows = m_shape.rows;
    const int32_t columns = m_shape.columns;
    const int32_t top =
        m_lastRow >= 0 ? m_lastRow - rows + 1 : std::min(m_minRow, m_boardRows - rows);
    const int32_t left = m_lastColumn >= 0 ? m_lastColumn - columns + 1
                                           : std::min(m_minColumn, m_boardColumns - columns);
    Arrangement out;
    out.shape = m_shape;
    out.cells.assign(static_cast<size_t>(rows) * static_cast<size_t>(columns), -1);
    for (int32_t r = 0; r < rows; ++r) {
      for (int32_t c = 0; c < columns; ++c) {
        const int32_t br = top + r;
        const int32_t bc = left + c;
        if (br < 0 || bc < 0 || br >= m_boardRows || bc >= m_boardColumns) continue;
        out.cells[static_cast<size_t>(r * columns + c)] =
            m_occupant[static_cast<size_t>(br * m_boardColumns + bc)];
      }
    }
    out.cost = ArrangementCost(m_set, out);
    return out;
  }

 private:
  // The placed tiles' bounds and, once a narrower (shorter) tile is placed, the frame's last
  // column (row).
  void Extend(int32_t row, int32_t column, uint8_t kind) {
    if (m_anyPlaced) {
      m_minRow = std::min(m_minRow, row);
      m_maxRow = std::max(m_maxRow, row);
      m_minColumn = std::min(m_minColumn, column);
      m_maxColumn = std::max(m_maxColumn, column);
    } else {
      m_minRow = m_maxRow = row;
      m_minColumn = m_maxColumn = column;
      m_anyPlaced = true;
    }
    if (kind & TileSet::kNarrow) m_lastColumn = column;
    if (kind & TileSet::kShort) m_lastRow = row;
  }

  // The empty place (r, c), if it is on the board, gets `tile` as its neighbour on `side`.
  void Meet(int32_t r, int32_t c, int side, int32_t tile) {
    if (r < 0 || c < 0 || r >= m_boardRows || c >= m_boardColumns) return;
    const int32_t cell = r * m_boardColumns + c;
    if (m_occupant[static_cast<size_t>(cell)] >= 0) return;
    Slot& slot = SlotAt(cell);
    const Arrival& arrival = slot.arrivals[static_cast<size_t>(slot.neighbours++)] = {side, tile};
    slot.dirty = true;
    // Right of a narrower tile, or below a shorter one.
    const uint8_t kind = Kind(tile);
    if ((side == 0 && (kind & TileSet::kNarrow)) || (side == 2 && (kind & TileSet::kShort)))
      slot.blocked = true;
    if (slot.costed) AddSeams(slot, arrival);
  }

  uint8_t Kind(int32_t tile) const {
    return m_kindsMatter ? m_set.kind[static_cast<size_t>(tile)] : 0;
  }

  Slot& SlotAt(int32_t cell) {
    int32_t& index = m_slotOf[static_cast<size_t>(cell)];
    if (index < 0) {
      index = static_cast<int32_t>(m_slots.size());
      Slot slot;
      slot.cell = cell;
      slot.costs = m_slots.size() * static_cast<size_t>(m_set.count);
      if (m_costs.size() < slot.costs + static_cast<size_t>(m_set.count))
        m_costs.resize(std::max(2 * m_costs.size(), slot.costs + static_cast<size_t>(m_set.count)));
      m_slots.push_back(slot);
      m_active.push_back(index);
    }
    return m_slots[static_cast<size_t>(index)];
  }

  // Which kinds of tile the frame lets into a column: (narrower ones, full-width ones).
  static std::pair<bool, bool> AllowedAlong(int32_t at, int32_t lo, int32_t hi, int32_t last,
                                            int32_t length, bool unevenLast) {
    if (!unevenLast) return {false, std::max(hi, at) - std::min(lo, at) <= length - 1};
    if (last >= 0) return {at == last, at < last && last - at <= length - 1};
    return {at > hi && at - lo <= length - 1, std::max(hi, at) - std::min(lo, at) <= length - 2};
  }

  // Finds the slot's best and second best free tiles among those the frame lets in, again only
  // when its costs, its candidates or the kinds allowed there have changed.
  void Evaluate(Slot& slot) {
    const int32_t row = slot.cell / m_boardColumns;
    const int32_t column = slot.cell % m_boardColumns;
    const auto [narrowOk, wideOk] =
        AllowedAlong(column, m_minColumn, m_maxColumn, m_lastColumn, m_shape.columns,
                     m_useKinds && m_shape.narrowLastColumn);
    const auto [shortOk, tallOk] = AllowedAlong(row, m_minRow, m_maxRow, m_lastRow, m_shape.rows,
                                                m_useKinds && m_shape.shortLastRow);
    const auto allowed = static_cast<uint8_t>(narrowOk | wideOk << 1 | shortOk << 2 | tallOk << 3);
    if (!slot.dirty && slot.allowed == allowed) return;
    slot.dirty = false;
    slot.allowed = allowed;
    if (!slot.costed) Cost(slot);
    slot.best = slot.second = -1;
    slot.bestCost = slot.secondCost = kInf;
    const bool everyKindAllowed =
        m_kindsMatter ? narrowOk && wideOk && shortOk && tallOk : wideOk && tallOk;
    if (m_wholeRows && everyKindAllowed) {
      FindBestTwo(slot);
    } else {
      FindBestTwoOfKinds(slot, {narrowOk, wideOk, shortOk, tallOk});
    }
    if (slot.best >= 0)
      slot.score =
          m_growth == Growth::kConfident
              ? std::min(Confidence(slot.bestCost, slot.secondCost), TileSideConfidence(slot))
              : -slot.bestCost / static_cast<float>(slot.neighbours);
  }

  // With many tiles free, each slot's costs are kept for every tile, a placed one at kInf, and
  // read in one pass; with few, they are kept and read for the free tiles alone. Growth in a
  // frame around most of a picture's tiles, as refinement and merging do it, has few.
  void ChooseCostRows() { m_wholeRows = 2 * m_free.size() > static_cast<size_t>(m_set.count); }

  template <typename Visit>
  void ForEachCostedTile(Visit&& visit) const {
    if (m_wholeRows) {
      for (int32_t u = 0; u < m_set.count; ++u) visit(u);
    } else {
      for (int32_t u : m_free) visit(u);
    }
  }

  // Adds the seams with one neighbour to the slot's costs.
  void AddSeams(Slot& slot, const Arrival& arrival) {
    float* cost = &m_costs[slot.costs];
    const int32_t tile = arrival.tile;
    // A narrower tile left of this one would have a right neighbour, a shorter one above it one
    // below.
    const float* seams = nullptr;
    uint8_t barred = 0;
    switch (arrival.side) {
      case 0:  // the place right of the tile
        seams = m_set.RightOf(tile);
        break;
      case 1:
        seams = m_set.LeftOf(tile);
        barred = TileSet::kNarrow;
        break;
      case 2:
        seams = m_set.BelowOf(tile);
        break;
      default:
        seams = m_set.AboveOf(tile);
        barred = TileSet::kShort;
        break;
    }
    if (m_kindsMatter && barred) {
      ForEachCostedTile([&](int32_t u) { cost[u] += (Kind(u) & barred) ? kInf : seams[u]; });
    } else if (m_wholeRows) {
      const auto n = static_cast<size_t>(m_set.count);
      AddRow({cost, n}, {seams, n});
    } else {
      for (int32_t u : m_free) cost[u] += seams[u];
    }
  }

  // The slot's costs, first needed: its neighbours' seams summed in the order they came.
  void Cost(Slot& slot) {
    float* cost = &m_costs[slot.costs];
    if (m_wholeRows) {
      std::copy(m_freeRow.begin(), m_freeRow.end(), cost);
    } else {
      for (int32_t u : m_free) cost[u] = 0;
    }
    for (int32_t k = 0; k < slot.neighbours; ++k)
      AddSeams(slot, slot.arrivals[static_cast<size_t>(k)]);
    slot.costed = true;
  }

  // Every free tile may go there (a placed one costs kInf): the lowest two costs, then the first
  // tiles that have them, so that a tie goes to the lower tile as it does below. A cost is never
  // NaN: seams are finite or kInf, and only added.
  void FindBestTwo(Slot& slot) const {
    const std::span<const float> row = CostRow(slot);
    const auto [lowest, next] = LowestTwo(row);
    if (!(lowest < kInf)) return;
    slot.best = FirstAt(row, 0, lowest);
    slot.bestCost = lowest;
    if (!(next < kInf)) return;
    slot.second = FirstAt(row, next == lowest ? slot.best + 1 : 0, next);
    slot.secondCost = next;
  }

  std::span<const float> CostRow(const Slot& slot) const {
    return {&m_costs[slot.costs], static_cast<size_t>(m_set.count)};
  }

  struct KindsAllowed {
    bool narrow, wide, low, tall;
  };

  void FindBestTwoOfKinds(Slot& slot, KindsAllowed allowed) const {
    for (int32_t t : m_free) {
      const uint8_t kind = Kind(t);
      if (!((kind & TileSet::kNarrow) ? allowed.narrow : allowed.wide)) continue;
      if (!((kind & TileSet::kShort) ? allowed.low : allowed.tall)) continue;
      const float c = m_costs[slot.costs + static_cast<size_t>(t)];
      if (!std::isfinite(c)) continue;
      if (c < slot.bestCost || (c == slot.bestCost && t < slot.best)) {
        slot.second = slot.best;
        slot.secondCost = slot.bestCost;
        slot.best = t;
        slot.bestCost = c;
      } else if (c < slot.secondCost || (c == slot.secondCost && t < slot.second)) {
        slot.second = t;
        slot.secondCost = c;
      }
    }
  }

  // How much the slot's best tile prefers these neighbours to its runner-up partners, averaged.
  float TileSideConfidence(const Slot& slot) const {
    const int32_t t = slot.best;
    const auto ut = static_cast<size_t>(t);
    const int32_t row = slot.cell / m_boardColumns;
    const int32_t column = slot.cell % m_boardColumns;
    float sum = 0;
    int count = 0;
    for (int side = 0; side < 4; ++side) {
      const int32_t r = row + kSides[side].dr;
      const int32_t c = column + kSides[side].dc;
      if (r < 0 || c < 0 || r >= m_boardRows || c >= m_boardColumns) continue;
      const int32_t n = m_occupant[static_cast<size_t>(r * m_boardColumns + c)];
      if (n < 0) continue;
      switch (side) {
        case 0:
          sum += Confidence(m_set.Right(t, n), m_set.secondRight[ut]);
          break;
        case 1:
          sum += Confidence(m_set.Right(n, t), m_set.secondLeft[ut]);
          break;
        case 2:
          sum += Confidence(m_set.Below(t, n), m_set.secondBelow[ut]);
          break;
        default:
          sum += Confidence(m_set.Below(n, t), m_set.secondAbove[ut]);
          break;
      }
      ++count;
    }
    return count ? sum / static_cast<float>(count) : 0;
  }

 private:
  const TileSet& m_set;
  Growth m_growth;
  GridShape m_shape;
  bool m_useKinds;
  bool m_kindsMatter;  // some tile is narrower or shorter, and growth heeds it
  bool m_wholeRows = true;
  int32_t m_boardRows;
  int32_t m_boardColumns;
  std::vector<int32_t> m_occupant;
  std::vector<int32_t> m_slotOf;
  std::vector<float> m_freeRow;  // 0 for a free tile, kInf for a placed one
  std::vector<int32_t> m_free;
  std::vector<Slot> m_slots;
  // Each slot's costs, m_set.count a slot; kept from one grower to the next on the same thread,
  // since a search runs hundreds of them.
  std::vector<float> m_costs = TakeCostTable();
  std::vector<int32_t> m_active;
  bool m_anyPlaced = false;
  int32_t m_minRow = 0, m_maxRow = 0, m_minColumn = 0, m_maxColumn = 0;
  int32_t m_lastRow = -1, m_lastColumn = -1;
};

}  // namespace

Arrangement GrowFrom(const TileSet& set, const GridShape& shape, int32_t start, Growth growth) {
  Grower grower(set, shape, /*fixed=*/false, /*useKinds=*/true, growth);
  grower.Place(grower.CenterRow(), grower.CenterColumn(), start);
  grower.Run();
  return grower.Finish();
}

Arrangement GrowInFrame(const TileSet& set, const GridShape& shape,
                        std::span<const Placement> placed, Growth growth) {
  Grower grower(set, shape, /*fixed=*/true, /*useKinds=*/true, growth);
  for (const Placement& p : placed) grower.Place(p.row, p.column, p.tile);
  grower.Run();
  return grower.Finish();
}

Arrangement FrameGrowth::Grow(const GridShape& shape, std::span<const Placement> placed,
                              Growth growth) {
  // Enough for every growth of a 1 s search on a few hundred tiles; past it growth is redone.
  constexpr size_t kMostKept = size_t{4} << 20;
  std::vector<int32_t> key = {shape.rows, shape.columns, shape.narrowLastColumn, shape.shortLastRow,
                              static_cast<int32_t>(growth)};
  key.reserve(key.size() + 3 * placed.size());
  for (const Placement& p : placed) key.insert(key.end(), {p.tile, p.row, p.column});
  {
    const std::lock_guard lock(m_lock);
    if (const auto found = m_grown.find(key); found != m_grown.end()) return found->second;
  }
  Arrangement grown = GrowInFrame(m_set, shape, placed, growth);
  const size_t size = key.size() + grown.cells.size();
  const std::lock_guard lock(m_lock);
  if (m_kept + size <= kMostKept) {
    m_kept += size;
    m_grown.emplace(std::move(key), grown);
  }
  return grown;
}

std::vector<int32_t> GrowGroup(const TileSet& set, int32_t start, float strictness) {
  const GridShape unbounded{set.count, set.count, false, false};
  Grower grower(set, unbounded, /*fixed=*/false, /*useKinds=*/false);
  grower.Place(grower.CenterRow(), grower.CenterColumn(), start);
  grower.RunWhilePlausible(strictness);
  return grower.PlacedTiles();
}

}  // namespace tilvex
