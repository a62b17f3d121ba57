/*
 * Finds tiles that a solved arrangement took in wrongly, working only from seams and changing
 * nothing it is given. Two of the searches read an arrangement's cells, translate them through
 * `members` to page images and judge the border strips by SeamContrast: one wants a line with no
 * plausible seam to its neighbours, the other settles for the worse end of a strip at a lower
 * limit. The third ignores arrangements and ranks the tiles of a TileSet that have no best buddy,
 * so its results are set numbers, not page images.
 */
#include "assembly/automatic/stray_tiles.h"

#include <algorithm>
#include <array>
#include <functional>
#include <utility>

namespace tilvex {

namespace {

// Above this contrast the seam at a strip's end takes a stray in.
constexpr double kStrayEndContrast = 3;

// The page image at place k of `line` (a row when isRow, else a column), or -1.
int32_t LineTile(const Arrangement& a, std::span<const int32_t> members, bool isRow, int32_t line,
                 int32_t k) {
  const int32_t columns = a.shape.columns;
  // Cells are stored row by row, so along a column k is the row: in a grid of 3 columns, column 1
  // at k = 1 is cell 1 * 3 + 1 = 4.
  const int32_t t = a.cells[static_cast<size_t>(isRow ? line * columns + k : k * columns + line)];
  return t < 0 ? -1 : members[static_cast<size_t>(t)];
}

// Whether page images first and second (below it, or right of it) may meet in one picture.
bool PlausibleSeam(std::span<const BorderStrips> strips, int32_t first, int32_t second,
                   bool below) {
  return SeamContrast(strips[static_cast<size_t>(first)], strips[static_cast<size_t>(second)],
                      below) <= kStrayLineContrast;
}

// Whether line `at` meets the lines beside it by at least one seam, and by no plausible one.
bool OnlyImplausibleSeams(const Arrangement& a, std::span<const int32_t> members,
                          std::span<const BorderStrips> strips, bool isRow, int32_t at) {
  const int32_t lineCount = isRow ? a.shape.rows : a.shape.columns;
  const int32_t length = isRow ? a.shape.columns : a.shape.rows;
  bool anySeam = false;
  for (const int32_t beside : {at - 1, at + 1}) {
    if (beside < 0 || beside >= lineCount) continue;
    for (int32_t k = 0; k < length; ++k) {
      const int32_t here = LineTile(a, members, isRow, at, k);
      const int32_t next = LineTile(a, members, isRow, beside, k);
      if (here < 0 || next < 0) continue;
      // The upper or left tile must come first, so the pair is swapped for the line before `at`.
      // Rows meet vertically, which is why isRow also serves as `below`. One plausible seam is
      // enough to keep the whole line.
      if (PlausibleSeam(strips, at < beside ? here : next, at < beside ? next : here, isRow))
        return false;
      anySeam = true;
    }
  }
  // Without any seam there is no evidence, so the only row of a strip is not reported as a stray
  // line.
  return anySeam;
}

// The tiles of line `at` (a row, or a column) when it is a stray line.
std::optional<std::vector<int32_t>> LineIfStray(const Arrangement& a,
                                                std::span<const int32_t> members,
                                                std::span<const BorderStrips> strips, bool isRow,
                                                int32_t at) {
  if (!OnlyImplausibleSeams(a, members, strips, isRow, at)) return std::nullopt;
  std::vector<int32_t> line;
  for (int32_t k = 0; k < (isRow ? a.shape.columns : a.shape.rows); ++k) {
    if (const int32_t t = LineTile(a, members, isRow, at, k); t >= 0) line.push_back(t);
  }
  std::sort(line.begin(), line.end());
  return line;
}

}  // namespace

std::optional<std::vector<int32_t>> StrayLine(const Arrangement& a,
                                              std::span<const int32_t> members,
                                              std::span<const BorderStrips> strips) {
  const int32_t rows = a.shape.rows, columns = a.shape.columns;
  // The first stray line in this order is returned, so one call yields one line at most, rows
  // before columns.
  std::vector<std::pair<bool, int32_t>> lines = {
      {true, 0}, {true, rows - 1}, {false, 0}, {false, columns - 1}};
  // Inside a strip a line is a single tile, and both its seams must be implausible for it to go.
  if (columns == 1) {
    for (int32_t r = 1; r + 1 < rows; ++r) lines.emplace_back(true, r);
  }
  if (rows == 1) {
    for (int32_t c = 1; c + 1 < columns; ++c) lines.emplace_back(false, c);
  }
  for (const auto& [isRow, at] : lines) {
    std::optional<std::vector<int32_t>> line = LineIfStray(a, members, strips, isRow, at);
    if (line) return line;
  }
  return std::nullopt;
}

std::optional<std::vector<int32_t>> StrayEndOfStrip(const Arrangement& a,
                                                    std::span<const int32_t> members,
                                                    std::span<const BorderStrips> strips) {
  const int32_t rows = a.shape.rows, columns = a.shape.columns;
  const int32_t length = rows == 1 ? columns : rows;
  // Two tiles share their only seam, which could not tell which of them is the stray.
  if ((rows != 1 && columns != 1) || length < 3) return std::nullopt;
  const auto member = [&](int32_t i) {
    const int32_t t = a.cells[static_cast<size_t>(i)];
    return t < 0 ? -1 : members[static_cast<size_t>(t)];
  };
  std::optional<std::vector<int32_t>> stray;
  // The limit rises to the worst contrast so far: ends at 3.4 and 4.1 give the last tile, and a
  // tie keeps the first.
  double most = kStrayEndContrast;
  for (const auto& [first, second, end] :
       {std::array{0, 1, 0}, std::array{length - 2, length - 1, length - 1}}) {
    if (member(first) < 0 || member(second) < 0) continue;
    const double contrast = SeamContrast(strips[static_cast<size_t>(member(first))],
                                         strips[static_cast<size_t>(member(second))], rows != 1);
    if (contrast > most) {
      most = contrast;
      stray = std::vector<int32_t>{member(end)};
    }
  }
  return stray;
}

std::vector<int32_t> LooseTiles(const TileSet& set) {
  std::vector<std::pair<float, int32_t>> loose;  // best seam, tile
  for (int32_t t = 0; t < set.count; ++t) {
    const auto ut = static_cast<size_t>(t);
    if (set.buddies[ut] != 0) continue;
    const int32_t partners[4] = {set.bestRight[ut], set.bestLeft[ut], set.bestBelow[ut],
                                 set.bestAbove[ut]};
    // A side without a finite seam has partner -1 and is skipped; a tile with no partner at all
    // keeps kNoSeam and so ranks as loosest.
    float best = SeamTable::kNoSeam;
    for (int side = 0; side < 4; ++side) {
      if (partners[side] >= 0) best = std::min(best, SeamOnSide(set, t, partners[side], side));
    }
    loose.emplace_back(best, t);
  }
  // Descending by best seam, so 2.5 comes before 0.8; equal seams put the higher tile number
  // first.
  std::sort(loose.begin(), loose.end(), std::greater<>());
  std::vector<int32_t> tiles;
  for (const auto& entry : loose) tiles.push_back(entry.second);
  return tiles;
}

}  // namespace tilvex
