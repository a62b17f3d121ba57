#include "assembly/automatic/buddy_grid.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace tilvex {

namespace {

// Each tile's buddy on one side and on the side opposite, -1 without.
struct BuddyLinks {
  std::vector<int32_t> next, previous;
};

BuddyLinks LinksOf(const std::vector<int32_t>& best, const std::vector<int32_t>& back) {
  BuddyLinks links;
  links.next.assign(best.size(), -1);
  links.previous.assign(best.size(), -1);
  for (size_t a = 0; a < best.size(); ++a) {
    const int32_t b = best[a];
    if (b < 0 || back[static_cast<size_t>(b)] != static_cast<int32_t>(a)) continue;
    links.next[a] = b;
    links.previous[static_cast<size_t>(b)] = static_cast<int32_t>(a);
  }
  return links;
}

int32_t Step(const std::vector<int32_t>& links, int32_t t) {
  return t < 0 ? -1 : links[static_cast<size_t>(t)];
}

// Whether the pair a -> along.next[a] closes a square of four buddy pairs with the pair beside it
// on either side (`across` leading from a to that side).
bool InASquare(const BuddyLinks& along, const BuddyLinks& across, int32_t a) {
  const int32_t b = along.next[static_cast<size_t>(a)];
  const int32_t after = Step(across.next, a), afterB = Step(across.next, b);
  const int32_t before = Step(across.previous, a), beforeB = Step(across.previous, b);
  return (after >= 0 && afterB >= 0 && Step(along.next, after) == afterB) ||
         (before >= 0 && beforeB >= 0 && Step(along.next, before) == beforeB);
}

// Keeps only the pairs that close a square with others. A picture's own seams mostly do, while a
// pair that joins the picture's two edges (the right side of a tile of its last column best
// matching the left side of one of its first, which by chance happens on one picture in a few)
// almost never does.
void KeepSquares(BuddyLinks& across, BuddyLinks& down) {
  const size_t n = across.next.size();
  std::vector<int32_t> loneAcross, loneDown;
  for (size_t a = 0; a < n; ++a) {
    const auto t = static_cast<int32_t>(a);
    if (across.next[a] >= 0 && !InASquare(across, down, t)) loneAcross.push_back(t);
    if (down.next[a] >= 0 && !InASquare(down, across, t)) loneDown.push_back(t);
  }
  const auto drop = [](BuddyLinks& links, int32_t a) {
    links.previous[static_cast<size_t>(links.next[static_cast<size_t>(a)])] = -1;
    links.next[static_cast<size_t>(a)] = -1;
  };
  for (int32_t a : loneAcross) drop(across, a);
  for (int32_t a : loneDown) drop(down, a);
}

struct Place {
  int32_t column = 0, row = 0;
  bool known = false;
};

// Every tile's place relative to tile 0, reached through the pairs; nothing when some tile cannot
// be reached or two ways reach it at different places.
std::optional<std::vector<Place>> PlacesThroughPairs(const BuddyLinks& across,
                                                     const BuddyLinks& down) {
  const size_t n = across.next.size();
  std::vector<Place> places(n);
  std::vector<int32_t> stack{0};
  places[0].known = true;
  size_t reached = 1;
  while (!stack.empty()) {
    const auto t = static_cast<size_t>(stack.back());
    stack.pop_back();
    const Place here = places[t];
    const std::pair<int32_t, Place> steps[4] = {
        {across.next[t], {here.column + 1, here.row, true}},
        {across.previous[t], {here.column - 1, here.row, true}},
        {down.next[t], {here.column, here.row + 1, true}},
        {down.previous[t], {here.column, here.row - 1, true}},
    };
    for (const auto& [u, place] : steps) {
      if (u < 0) continue;
      Place& there = places[static_cast<size_t>(u)];
      if (there.known) {
        if (there.column != place.column || there.row != place.row) return std::nullopt;
        continue;
      }
      there = place;
      ++reached;
      stack.push_back(u);
    }
  }
  if (reached != n) return std::nullopt;
  return places;
}

}  // namespace

std::optional<Arrangement> GridOfBestBuddies(const TileSet& set,
                                             std::span<const GridShape> shapes) {
  const int32_t n = set.count;
  BuddyLinks across = LinksOf(set.bestRight, set.bestLeft);
  BuddyLinks down = LinksOf(set.bestBelow, set.bestAbove);
  KeepSquares(across, down);
  const std::optional<std::vector<Place>> places = PlacesThroughPairs(across, down);
  if (!places) return std::nullopt;
  int32_t left = std::numeric_limits<int32_t>::max(), top = left;
  int32_t right = std::numeric_limits<int32_t>::min(), bottom = right;
  for (const Place& p : *places) {
    left = std::min(left, p.column);
    right = std::max(right, p.column);
    top = std::min(top, p.row);
    bottom = std::max(bottom, p.row);
  }
  const int32_t rows = bottom - top + 1, columns = right - left + 1;
  if (static_cast<int64_t>(rows) * columns != n) return std::nullopt;
  Arrangement grid;
  grid.cells.assign(static_cast<size_t>(n), -1);
  for (int32_t t = 0; t < n; ++t) {
    const Place& p = (*places)[static_cast<size_t>(t)];
    int32_t& cell = grid.cells[static_cast<size_t>((p.row - top) * columns + p.column - left)];
    if (cell >= 0) return std::nullopt;
    cell = t;
  }
  const auto fits = [&](const GridShape& shape) {
    if (shape.rows != rows || shape.columns != columns) return false;
    for (int32_t p = 0; p < n; ++p) {
      if (!FitsPlace(set, shape, grid.cells[static_cast<size_t>(p)], p / columns, p % columns))
        return false;
    }
    return true;
  };
  const auto shape = std::find_if(shapes.begin(), shapes.end(), fits);
  if (shape == shapes.end()) return std::nullopt;
  grid.shape = *shape;
  grid.cost = ArrangementCost(set, grid);
  return grid;
}

}  // namespace tilvex
