// Several pictures on one page: the groups of tiles that are pictures, told apart by their sizes
// first and by their seams where the sizes allow more than one answer.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "assembly/automatic/seam_measure.h"
#include "assembly/automatic/tile_set.h"

namespace tilvex {

// A group of tiles that may be one picture, with its best arrangement if its sizes fit a grid.
struct Group {
  std::vector<int32_t> members;  // indices into the measured tiles, ascending
  std::optional<Arrangement> solution;
  int32_t seams = 0;
  double cost = 0;
};

// Whether an arrangement holds seams that no single picture would: a straight line between two
// columns (rows) whose seams average worse than a typical unrelated pair, join no best buddies and
// are much worse than their tiles' runner-up partners, or several such seams anywhere.
bool LooksLikeSeveralPictures(const TileSet& set, const Arrangement& arrangement);

// The pictures among measured tiles (their border strips, seams and sizes, by the same index),
// each a solved group of two tiles or more; tiles in none are left out.
std::vector<Group> FindPictures(std::span<const BorderStrips> strips, const SeamTable& table,
                                std::vector<int32_t> widths, std::vector<int32_t> heights,
                                std::chrono::steady_clock::time_point deadline);

}  // namespace tilvex
