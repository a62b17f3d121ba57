// The answer that needs no search: a group whose best buddies alone lay out one full grid.
#pragma once

#include <optional>
#include <span>

#include "assembly/automatic/tile_set.h"

namespace tilvex {

// The arrangement that the group's best buddies (pairs of tiles each the other's best match)
// lay out alone, when they place every tile of the group, one to a place, in one full grid of
// `shapes`. Only pairs that close a square of four such pairs count: a pair joining the picture's
// two edges rarely does, and a picture whose edges match all along (a ring of squares) places some
// tile twice, so the search is left to cut it. Nothing otherwise (always for fewer than four
// tiles, which close no square). On the two tuning corpora this answered 412 and 292 groups without
// a search and changed no answer but twelve, each to the right one: star fields whose tiles cost
// less laid out as a strip than as their picture (2 x 2, 3 x 4) and the moon map as a 12 x 4.
std::optional<Arrangement> GridOfBestBuddies(const TileSet& set, std::span<const GridShape> shapes);

}  // namespace tilvex
