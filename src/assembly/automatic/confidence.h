// How far an arrangement can be trusted, from its seams alone.
#pragma once

#include "assembly/automatic/tile_set.h"

namespace tilvex {

// Share of seams between two tiles that join best buddies.
double BuddyShare(const TileSet& set, const Arrangement& arrangement);

}  // namespace tilvex
