// Tiles a solved picture took in that belong to no picture: strays of its tile size, told by the
// contrast of their seams (SeamContrast) and by having no best buddy.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "assembly/automatic/seam_measure.h"
#include "assembly/automatic/tile_set.h"

namespace tilvex {

// Below this contrast the seam of two images alone on a page is a picture's. On the tuning photos
// the true seams of 288 pictures of two tiles measure at most 2.7 (median 1.0, 99th percentile
// 2.1, quality 30 to 85), and every pair of unrelated images sharing a side on a page of strays at
// least 5.9.
inline constexpr double kPlainSeamContrast = 4.0;

// Above this contrast a seam joins a stray to a picture, never two of its tiles. Read off the
// same figures as kPlainSeamContrast, with a margin on the side of keeping a tile.
inline constexpr double kStrayLineContrast = 5.0;

// The tiles (page images, through `members`) of a line of `a` whose every seam into the lines
// beside it has a contrast above kStrayLineContrast: an outer row or column, or inside a strip a
// single tile; nothing when no line is so. A whole line inside a grid is rather another picture's,
// whose tiles must not be left out (the tuning photos score the same either way). `strips` are the
// page's, by page image.
std::optional<std::vector<int32_t>> StrayLine(const Arrangement& a,
                                              std::span<const int32_t> members,
                                              std::span<const BorderStrips> strips);

// The end tile (a page image) of a strip whose seam has a contrast above every true seam of the
// tuning photos' pictures of two tiles (2.7 at most): a stray of the tile size taken in at an end,
// soft enough to stay under kStrayLineContrast. With the limit left out, true 1 x 6 strips of
// those photos lost a tile at an end.
std::optional<std::vector<int32_t>> StrayEndOfStrip(const Arrangement& a,
                                                    std::span<const int32_t> members,
                                                    std::span<const BorderStrips> strips);

// The set's tiles that are best buddies of nothing, the loosest (the worst best seam) first.
std::vector<int32_t> LooseTiles(const TileSet& set);

}  // namespace tilvex
