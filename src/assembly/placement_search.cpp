#include "assembly/placement_search.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <set>
#include <utility>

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

// Greedy runs from the tiles with most best buddies: a few on every grid, then more on the best
// grid. The best arrangement of each of the best few grids and the best others, so many in all,
// are refined.
constexpr size_t kStartsPerGrid = 6;
constexpr size_t kGridsSearchedFully = 1;
constexpr size_t kMostStarts = 40;
constexpr size_t kGridsRefined = 3;
constexpr size_t kArrangementsRefined = 4;

double SeamCost(float d) { return std::isfinite(d) ? static_cast<double>(d) : kMismatchedSeam; }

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

// One empty place next to placed tiles, with what each free tile would cost there.
struct Slot {
  int32_t cell = 0;
  int32_t neighbours = 0;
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
        m_boardRows(fixed ? shape.rows : 2 * shape.rows - 1),
        m_boardColumns(fixed ? shape.columns : 2 * shape.columns - 1),
        m_occupant(static_cast<size_t>(m_boardRows) * static_cast<size_t>(m_boardColumns), -1),
        m_slotOf(m_occupant.size(), -1),
        m_placed(static_cast<size_t>(set.count), false) {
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
  bool IsFree(int32_t tile) const { return !m_placed[static_cast<size_t>(tile)]; }

  void Place(int32_t row, int32_t column, int32_t tile) {
    const int32_t cell = row * m_boardColumns + column;
    m_occupant[static_cast<size_t>(cell)] = tile;
    m_placed[static_cast<size_t>(tile)] = true;
    m_free.erase(std::find(m_free.begin(), m_free.end(), tile));
    if (const int32_t s = m_slotOf[static_cast<size_t>(cell)]; s >= 0) {
      m_slots[static_cast<size_t>(s)].active = false;
    }
    const uint8_t kind = Kind(tile);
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

    for (int side = 0; side < 4; ++side) {
      const int32_t r = row + kSides[side].dr;
      const int32_t c = column + kSides[side].dc;
      if (r < 0 || c < 0 || r >= m_boardRows || c >= m_boardColumns) continue;
      const int32_t next = r * m_boardColumns + c;
      if (m_occupant[static_cast<size_t>(next)] >= 0) continue;
      Slot& slot = SlotAt(next);
      ++slot.neighbours;
      slot.dirty = true;
      const int32_t n = m_set.count;
      float* cost = &m_costs[slot.costs];
      switch (side) {
        case 0:  // the place right of the tile
          if (kind & TileSet::kNarrow) slot.blocked = true;
          for (int32_t u = 0; u < n; ++u) cost[u] += m_set.Right(tile, u);
          break;
        case 1:  // left of it: a narrower tile there would have a right neighbour
          for (int32_t u = 0; u < n; ++u)
            cost[u] += (Kind(u) & TileSet::kNarrow) ? kInf : m_set.Right(u, tile);
          break;
        case 2:
          if (kind & TileSet::kShort) slot.blocked = true;
          for (int32_t u = 0; u < n; ++u) cost[u] += m_set.Below(tile, u);
          break;
        default:
          for (int32_t u = 0; u < n; ++u)
            cost[u] += (Kind(u) & TileSet::kShort) ? kInf : m_set.Below(u, tile);
          break;
      }
    }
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
    while (!m_free.empty()) {
      const Choice choice = Best();
      if (choice.slot < 0) break;
      Take(choice);
    }
  }

  // Grows while the placements stay plausible: a placement of low confidence whose seams are far
  // worse than the segment's typical seam so far is the edge of the picture.
  void RunWhilePlausible(float strictness) {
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
      if (m_placed[static_cast<size_t>(t)]) tiles.push_back(t);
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
  uint8_t Kind(int32_t tile) const {
    return m_useKinds ? m_set.kind[static_cast<size_t>(tile)] : 0;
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
      std::fill_n(&m_costs[slot.costs], m_set.count, 0.0f);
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
    slot.best = slot.second = -1;
    slot.bestCost = slot.secondCost = kInf;
    for (int32_t t : m_free) {
      const uint8_t kind = Kind(t);
      if (!((kind & TileSet::kNarrow) ? narrowOk : wideOk)) continue;
      if (!((kind & TileSet::kShort) ? shortOk : tallOk)) continue;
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
    if (slot.best >= 0)
      slot.score =
          m_growth == Growth::kConfident
              ? std::min(Confidence(slot.bestCost, slot.secondCost), TileSideConfidence(slot))
              : -slot.bestCost / static_cast<float>(slot.neighbours);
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

 public:
  // The seams touching place p.
  static double LocalCost(const TileSet& set, const Arrangement& a, int32_t p) {
    const int32_t columns = a.shape.columns;
    const int32_t rows = a.shape.rows;
    const int32_t t = a.cells[static_cast<size_t>(p)];
    if (t < 0) return 0;
    const int32_t r = p / columns;
    const int32_t c = p % columns;
    double sum = 0;
    auto at = [&](int32_t rr, int32_t cc) {
      return a.cells[static_cast<size_t>(rr * columns + cc)];
    };
    if (c + 1 < columns && at(r, c + 1) >= 0) sum += SeamCost(set.Right(t, at(r, c + 1)));
    if (c > 0 && at(r, c - 1) >= 0) sum += SeamCost(set.Right(at(r, c - 1), t));
    if (r + 1 < rows && at(r + 1, c) >= 0) sum += SeamCost(set.Below(t, at(r + 1, c)));
    if (r > 0 && at(r - 1, c) >= 0) sum += SeamCost(set.Below(at(r - 1, c), t));
    return sum;
  }

 private:
  const TileSet& m_set;
  Growth m_growth;
  GridShape m_shape;
  bool m_useKinds;
  int32_t m_boardRows;
  int32_t m_boardColumns;
  std::vector<int32_t> m_occupant;
  std::vector<int32_t> m_slotOf;
  std::vector<bool> m_placed;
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

// Cost of the seams touching either of two places, each seam once.
double PairCost(const TileSet& set, const Arrangement& a, int32_t p, int32_t q) {
  double sum = Grower::LocalCost(set, a, p) + Grower::LocalCost(set, a, q);
  const int32_t columns = a.shape.columns;
  const int32_t tp = a.cells[static_cast<size_t>(p)];
  const int32_t tq = a.cells[static_cast<size_t>(q)];
  if (tp < 0 || tq < 0) return sum;
  const int32_t lo = std::min(p, q), hi = std::max(p, q);
  const int32_t tl = a.cells[static_cast<size_t>(lo)], th = a.cells[static_cast<size_t>(hi)];
  if (hi == lo + 1 && lo / columns == hi / columns) sum -= SeamCost(set.Right(tl, th));
  if (hi == lo + columns) sum -= SeamCost(set.Below(tl, th));
  return sum;
}

bool SameSize(const TileSet& set, int32_t a, int32_t b) {
  return set.width[static_cast<size_t>(a)] == set.width[static_cast<size_t>(b)] &&
         set.height[static_cast<size_t>(a)] == set.height[static_cast<size_t>(b)];
}

// Cost of the seams tile t would have at place p, with p's neighbours as they are.
double CostAt(const TileSet& set, const Arrangement& a, int32_t t, int32_t p) {
  const int32_t columns = a.shape.columns, rows = a.shape.rows;
  const int32_t r = p / columns, c = p % columns;
  auto at = [&](int32_t rr, int32_t cc) { return a.cells[static_cast<size_t>(rr * columns + cc)]; };
  double sum = 0;
  if (c + 1 < columns && at(r, c + 1) >= 0) sum += SeamCost(set.Right(t, at(r, c + 1)));
  if (c > 0 && at(r, c - 1) >= 0) sum += SeamCost(set.Right(at(r, c - 1), t));
  if (r + 1 < rows && at(r + 1, c) >= 0) sum += SeamCost(set.Below(t, at(r + 1, c)));
  if (r > 0 && at(r - 1, c) >= 0) sum += SeamCost(set.Below(at(r - 1, c), t));
  return sum;
}

// Best-improvement exchanges of equal-sized tiles until none lowers the cost.
bool ImproveByExchanges(const TileSet& set, Arrangement& a, Clock::time_point deadline) {
  bool improved = false;
  const auto places = static_cast<int32_t>(a.cells.size());
  const int32_t columns = a.shape.columns;
  std::vector<double> here(static_cast<size_t>(places));
  for (int round = 0; round < 4 * places && Clock::now() < deadline; ++round) {
    for (int32_t p = 0; p < places; ++p)
      here[static_cast<size_t>(p)] = Grower::LocalCost(set, a, p);
    double bestDelta = -1e-6;
    int32_t bestP = -1, bestQ = -1;
    for (int32_t p = 0; p < places; ++p) {
      const int32_t tp = a.cells[static_cast<size_t>(p)];
      if (tp < 0) continue;
      for (int32_t q = p + 1; q < places; ++q) {
        const int32_t tq = a.cells[static_cast<size_t>(q)];
        if (tq < 0 || !SameSize(set, tp, tq)) continue;
        double delta;
        const bool adjacent = (q == p + 1 && p / columns == q / columns) || q == p + columns;
        if (adjacent) {
          // The shared seam would be counted twice; swap and look.
          const double before = PairCost(set, a, p, q);
          std::swap(a.cells[static_cast<size_t>(p)], a.cells[static_cast<size_t>(q)]);
          delta = PairCost(set, a, p, q) - before;
          std::swap(a.cells[static_cast<size_t>(p)], a.cells[static_cast<size_t>(q)]);
        } else {
          delta = CostAt(set, a, tq, p) + CostAt(set, a, tp, q) - here[static_cast<size_t>(p)] -
                  here[static_cast<size_t>(q)];
        }
        if (delta < bestDelta) {
          bestDelta = delta;
          bestP = p;
          bestQ = q;
        }
      }
    }
    if (bestP < 0) break;
    std::swap(a.cells[static_cast<size_t>(bestP)], a.cells[static_cast<size_t>(bestQ)]);
    improved = true;
  }
  a.cost = ArrangementCost(set, a);
  return improved;
}

// Rotates the full-size columns (rows) cyclically; the narrower last column stays last.
bool ImproveByCyclicShifts(const TileSet& set, Arrangement& a) {
  const int32_t rows = a.shape.rows;
  const int32_t columns = a.shape.columns;
  Arrangement best = a;
  const int32_t shiftColumns = a.shape.narrowLastColumn ? columns - 1 : columns;
  for (int32_t k = 1; k < shiftColumns; ++k) {
    Arrangement b = a;
    for (int32_t r = 0; r < rows; ++r) {
      for (int32_t c = 0; c < shiftColumns; ++c) {
        b.cells[static_cast<size_t>(r * columns + c)] =
            a.cells[static_cast<size_t>(r * columns + (c + k) % shiftColumns)];
      }
    }
    b.cost = ArrangementCost(set, b);
    if (b.cost < best.cost - 1e-9) best = std::move(b);
  }
  const int32_t shiftRows = a.shape.shortLastRow ? rows - 1 : rows;
  for (int32_t k = 1; k < shiftRows; ++k) {
    Arrangement b = a;
    for (int32_t r = 0; r < shiftRows; ++r) {
      for (int32_t c = 0; c < columns; ++c) {
        b.cells[static_cast<size_t>(r * columns + c)] =
            a.cells[static_cast<size_t>(((r + k) % shiftRows) * columns + c)];
      }
    }
    b.cost = ArrangementCost(set, b);
    if (b.cost < best.cost - 1e-9) best = std::move(b);
  }
  if (best.cost < a.cost - 1e-9) {
    a = std::move(best);
    return true;
  }
  return false;
}

bool BuddiesRight(const TileSet& set, int32_t a, int32_t b) {
  return set.bestRight[static_cast<size_t>(a)] == b && set.bestLeft[static_cast<size_t>(b)] == a;
}
bool BuddiesBelow(const TileSet& set, int32_t a, int32_t b) {
  return set.bestBelow[static_cast<size_t>(a)] == b && set.bestAbove[static_cast<size_t>(b)] == a;
}

int32_t Root(std::vector<int32_t>& parent, int32_t x) {
  while (parent[static_cast<size_t>(x)] != x) {
    parent[static_cast<size_t>(x)] = parent[static_cast<size_t>(parent[static_cast<size_t>(x)])];
    x = parent[static_cast<size_t>(x)];
  }
  return x;
}

// The largest group of places joined by best-buddy seams is moved to every offset that keeps it
// inside the frame, and the other tiles are grown again around it.
bool ImproveBySegmentShift(const TileSet& set, Arrangement& a, Clock::time_point deadline) {
  const int32_t rows = a.shape.rows;
  const int32_t columns = a.shape.columns;
  const auto places = static_cast<int32_t>(a.cells.size());
  std::vector<int32_t> parent(static_cast<size_t>(places));
  std::iota(parent.begin(), parent.end(), 0);
  auto join = [&](int32_t p, int32_t q) {
    parent[static_cast<size_t>(Root(parent, p))] = Root(parent, q);
  };
  for (int32_t p = 0; p < places; ++p) {
    const int32_t t = a.cells[static_cast<size_t>(p)];
    if (t < 0) continue;
    const int32_t r = p / columns, c = p % columns;
    if (c + 1 < columns && a.cells[static_cast<size_t>(p + 1)] >= 0 &&
        BuddiesRight(set, t, a.cells[static_cast<size_t>(p + 1)])) {
      join(p, p + 1);
    }
    if (r + 1 < rows && a.cells[static_cast<size_t>(p + columns)] >= 0 &&
        BuddiesBelow(set, t, a.cells[static_cast<size_t>(p + columns)])) {
      join(p, p + columns);
    }
  }
  std::vector<int32_t> size(static_cast<size_t>(places), 0);
  for (int32_t p = 0; p < places; ++p) ++size[static_cast<size_t>(Root(parent, p))];
  const auto largest =
      static_cast<int32_t>(std::max_element(size.begin(), size.end()) - size.begin());
  const int32_t count = size[static_cast<size_t>(largest)];
  if (count < 2 || count >= places) return false;

  int32_t minR = rows, maxR = -1, minC = columns, maxC = -1;
  std::vector<int32_t> members;
  for (int32_t p = 0; p < places; ++p) {
    if (Root(parent, p) != largest) continue;
    members.push_back(p);
    minR = std::min(minR, p / columns);
    maxR = std::max(maxR, p / columns);
    minC = std::min(minC, p % columns);
    maxC = std::max(maxC, p % columns);
  }
  Arrangement best = a;
  for (int32_t dr = -minR; dr + maxR < rows; ++dr) {
    for (int32_t dc = -minC; dc + maxC < columns; ++dc) {
      if ((dr == 0 && dc == 0) || Clock::now() >= deadline) continue;
      Grower grower(set, a.shape, /*fixed=*/true, /*useKinds=*/true);
      bool fits = true;
      for (int32_t p : members) {
        const int32_t t = a.cells[static_cast<size_t>(p)];
        const int32_t r = p / columns + dr, c = p % columns + dc;
        const uint8_t kind = set.kind[static_cast<size_t>(t)];
        // Narrower tiles keep to the last column and shorter ones to the last row.
        if (((kind & TileSet::kNarrow) != 0) != (a.shape.narrowLastColumn && c == columns - 1) ||
            ((kind & TileSet::kShort) != 0) != (a.shape.shortLastRow && r == rows - 1)) {
          fits = false;
          break;
        }
        grower.Place(r, c, t);
      }
      if (!fits) continue;
      grower.Run();
      Arrangement b = grower.Finish();
      if (b.cost < best.cost - 1e-9) best = std::move(b);
    }
  }
  if (best.cost < a.cost - 1e-9) {
    a = std::move(best);
    return true;
  }
  return false;
}

}  // namespace

TileSet MakeTileSet(const SeamTable& table, std::span<const int32_t> members,
                    std::span<const int32_t> widths, std::span<const int32_t> heights) {
  TileSet set;
  const auto n = static_cast<int32_t>(members.size());
  const auto un = static_cast<size_t>(n);
  set.count = n;
  set.right.resize(un * un);
  set.below.resize(un * un);
  for (int32_t a = 0; a < n; ++a) {
    for (int32_t b = 0; b < n; ++b) {
      set.right[set.Index(a, b)] =
          table.Right(members[static_cast<size_t>(a)], members[static_cast<size_t>(b)]);
      set.below[set.Index(a, b)] =
          table.Below(members[static_cast<size_t>(a)], members[static_cast<size_t>(b)]);
    }
  }
  int32_t widest = 0, tallest = 0;
  for (int32_t m : members) {
    set.width.push_back(widths[static_cast<size_t>(m)]);
    set.height.push_back(heights[static_cast<size_t>(m)]);
    widest = std::max(widest, set.width.back());
    tallest = std::max(tallest, set.height.back());
  }
  for (size_t i = 0; i < un; ++i) {
    set.kind.push_back(static_cast<uint8_t>((set.width[i] < widest ? TileSet::kNarrow : 0) |
                                            (set.height[i] < tallest ? TileSet::kShort : 0)));
  }
  // Best and second best on each side.
  auto rank = [n](auto&& value, std::vector<int32_t>& best, std::vector<float>& second) {
    best.assign(static_cast<size_t>(n), -1);
    second.assign(static_cast<size_t>(n), kInf);
    for (int32_t a = 0; a < n; ++a) {
      float b1 = kInf, b2 = kInf;
      for (int32_t b = 0; b < n; ++b) {
        const float d = value(a, b);
        if (!std::isfinite(d)) continue;
        if (d < b1) {
          b2 = b1;
          b1 = d;
          best[static_cast<size_t>(a)] = b;
        } else if (d < b2) {
          b2 = d;
        }
      }
      second[static_cast<size_t>(a)] = b2;
    }
  };
  rank([&](int32_t a, int32_t b) { return set.Right(a, b); }, set.bestRight, set.secondRight);
  rank([&](int32_t a, int32_t b) { return set.Right(b, a); }, set.bestLeft, set.secondLeft);
  rank([&](int32_t a, int32_t b) { return set.Below(a, b); }, set.bestBelow, set.secondBelow);
  rank([&](int32_t a, int32_t b) { return set.Below(b, a); }, set.bestAbove, set.secondAbove);
  set.buddies.assign(un, 0);
  for (int32_t a = 0; a < n; ++a) {
    const auto ua = static_cast<size_t>(a);
    auto& buddies = set.buddies[ua];
    if (set.bestRight[ua] >= 0 && set.bestLeft[static_cast<size_t>(set.bestRight[ua])] == a)
      ++buddies;
    if (set.bestLeft[ua] >= 0 && set.bestRight[static_cast<size_t>(set.bestLeft[ua])] == a)
      ++buddies;
    if (set.bestBelow[ua] >= 0 && set.bestAbove[static_cast<size_t>(set.bestBelow[ua])] == a)
      ++buddies;
    if (set.bestAbove[ua] >= 0 && set.bestBelow[static_cast<size_t>(set.bestAbove[ua])] == a)
      ++buddies;
  }
  return set;
}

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

double ArrangementCost(const TileSet& set, const Arrangement& a) {
  const int32_t rows = a.shape.rows, columns = a.shape.columns;
  double sum = 0;
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < columns; ++c) {
      const int32_t t = a.cells[static_cast<size_t>(r * columns + c)];
      if (t < 0) continue;
      if (c + 1 < columns) {
        const int32_t u = a.cells[static_cast<size_t>(r * columns + c + 1)];
        if (u >= 0) sum += SeamCost(set.Right(t, u));
      }
      if (r + 1 < rows) {
        const int32_t u = a.cells[static_cast<size_t>((r + 1) * columns + c)];
        if (u >= 0) sum += SeamCost(set.Below(t, u));
      }
    }
  }
  return sum;
}

double ComparableCost(const TileSet& set, const Arrangement& a) {
  const int32_t rows = a.shape.rows, columns = a.shape.columns;
  const int32_t seams = rows * (columns - 1) + columns * (rows - 1);
  if (seams <= 0) return 0;
  int32_t widest = 0, tallest = 0;
  for (int32_t t = 0; t < set.count; ++t) {
    widest = std::max(widest, set.width[static_cast<size_t>(t)]);
    tallest = std::max(tallest, set.height[static_cast<size_t>(t)]);
  }
  const double aspect =
      (static_cast<double>(columns) * widest) / (static_cast<double>(rows) * tallest);
  const double excess = std::max(0.0, std::fabs(std::log(aspect)) - std::log(4.0));
  return a.cost / seams * (1 + 0.05 * excess);
}

double BuddyShare(const TileSet& set, const Arrangement& a) {
  const int32_t rows = a.shape.rows, columns = a.shape.columns;
  int32_t seams = 0, buddies = 0;
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < columns; ++c) {
      const int32_t t = a.cells[static_cast<size_t>(r * columns + c)];
      if (t < 0) continue;
      if (c + 1 < columns) {
        const int32_t u = a.cells[static_cast<size_t>(r * columns + c + 1)];
        if (u >= 0) {
          ++seams;
          buddies += BuddiesRight(set, t, u);
        }
      }
      if (r + 1 < rows) {
        const int32_t u = a.cells[static_cast<size_t>((r + 1) * columns + c)];
        if (u >= 0) {
          ++seams;
          buddies += BuddiesBelow(set, t, u);
        }
      }
    }
  }
  return seams ? static_cast<double>(buddies) / seams : 1.0;
}

Arrangement GrowFrom(const TileSet& set, const GridShape& shape, int32_t start, Growth growth) {
  Grower grower(set, shape, /*fixed=*/false, /*useKinds=*/true, growth);
  grower.Place(grower.CenterRow(), grower.CenterColumn(), start);
  grower.Run();
  return grower.Finish();
}

Arrangement GrowInFrame(const TileSet& set, const GridShape& shape, int32_t start, int32_t row,
                        int32_t column, Growth growth) {
  Grower grower(set, shape, /*fixed=*/true, /*useKinds=*/true, growth);
  grower.Place(row, column, start);
  grower.Run();
  return grower.Finish();
}

std::vector<int32_t> GrowSegment(const TileSet& set, int32_t start, float strictness) {
  const GridShape unbounded{set.count, set.count, false, false};
  Grower grower(set, unbounded, /*fixed=*/false, /*useKinds=*/false);
  grower.Place(grower.CenterRow(), grower.CenterColumn(), start);
  grower.RunWhilePlausible(strictness);
  return grower.PlacedTiles();
}

void Refine(const TileSet& set, Arrangement& arrangement, Clock::time_point deadline) {
  for (int round = 0; round < 16 && Clock::now() < deadline; ++round) {
    bool improved = ImproveByExchanges(set, arrangement, deadline);
    improved |= ImproveByCyclicShifts(set, arrangement);
    improved |= ImproveBySegmentShift(set, arrangement, deadline);
    if (!improved) break;
  }
}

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

std::optional<Arrangement> SolveTileSet(const TileSet& set, Clock::time_point deadline) {
  const std::vector<GridShape> shapes = GridShapesFor(set);
  if (shapes.empty()) return std::nullopt;
  std::vector<int32_t> starts(static_cast<size_t>(set.count));
  std::iota(starts.begin(), starts.end(), 0);
  std::stable_sort(starts.begin(), starts.end(), [&set](int32_t a, int32_t b) {
    return set.buddies[static_cast<size_t>(a)] > set.buddies[static_cast<size_t>(b)];
  });

  // Per grid, its arrangements from the first starts, best first.
  struct Candidate {
    double comparable;
    Arrangement arrangement;
  };
  std::vector<std::vector<Candidate>> perShape(shapes.size());
  auto tryStart = [&](size_t s, int32_t start, Growth growth = Growth::kConfident) {
    Arrangement a = GrowFrom(set, shapes[s], start, growth);
    perShape[s].push_back({ComparableCost(set, a), std::move(a)});
  };
  for (size_t s = 0; s < shapes.size(); ++s) {
    for (size_t k = 0; k < std::min(starts.size(), kStartsPerGrid); ++k) {
      // At least one run per grid, whatever the clock says.
      if (k > 0 && Clock::now() >= deadline) break;
      tryStart(s, starts[k]);
    }
  }
  auto bestOf = [](const std::vector<Candidate>& list) {
    double best = std::numeric_limits<double>::infinity();
    for (const Candidate& c : list) best = std::min(best, c.comparable);
    return best;
  };
  std::vector<size_t> shapeOrder(shapes.size());
  std::iota(shapeOrder.begin(), shapeOrder.end(), 0);
  std::stable_sort(shapeOrder.begin(), shapeOrder.end(),
                   [&](size_t a, size_t b) { return bestOf(perShape[a]) < bestOf(perShape[b]); });
  for (size_t i = 0; i < std::min(shapeOrder.size(), kGridsSearchedFully); ++i) {
    for (size_t k = kStartsPerGrid;
         k < std::min(starts.size(), kMostStarts) && Clock::now() < deadline; ++k)
      tryStart(shapeOrder[i], starts[k]);
  }
  // On smooth pictures confidence says little; growth by the cheapest seams does better there.
  for (size_t i = 0; i < std::min(shapeOrder.size(), kGridsRefined); ++i) {
    for (size_t k = 0; k < std::min(starts.size(), kStartsPerGrid) && Clock::now() < deadline; ++k)
      tryStart(shapeOrder[i], starts[k], Growth::kCheapest);
  }

  // Refined: the best arrangement of each of the best few grids (a grid whose greedy runs went
  // astray can still win once refined), then the best others; the best after refinement wins.
  std::vector<Candidate> all;
  for (size_t i = 0; i < shapeOrder.size(); ++i) {
    auto& list = perShape[shapeOrder[i]];
    std::stable_sort(list.begin(), list.end(), [](const Candidate& a, const Candidate& b) {
      return a.comparable < b.comparable;
    });
    if (i < kGridsRefined && !list.empty()) {
      all.push_back(std::move(list.front()));
      list.erase(list.begin());
    }
  }
  std::vector<Candidate> rest;
  for (auto& list : perShape) {
    for (auto& c : list) rest.push_back(std::move(c));
  }
  std::stable_sort(rest.begin(), rest.end(), [](const Candidate& a, const Candidate& b) {
    return a.comparable < b.comparable;
  });
  for (auto& c : rest) all.push_back(std::move(c));
  std::vector<Candidate> refined;
  for (Candidate& c : all) {
    if (refined.size() >= kArrangementsRefined) break;
    const bool seen = std::any_of(refined.begin(), refined.end(), [&c](const Candidate& r) {
      return r.arrangement.shape == c.arrangement.shape &&
             r.arrangement.cells == c.arrangement.cells;
    });
    if (seen) continue;
    if (!refined.empty() && Clock::now() >= deadline) break;
    Refine(set, c.arrangement, deadline);
    c.comparable = ComparableCost(set, c.arrangement);
    refined.push_back(std::move(c));
  }
  const auto best = std::min_element(
      refined.begin(), refined.end(),
      [](const Candidate& a, const Candidate& b) { return a.comparable < b.comparable; });
  return std::move(best->arrangement);
}

}  // namespace tilvex
