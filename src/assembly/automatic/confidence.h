// How far a found picture can be trusted, from its seams alone.
#pragma once

#include <cstdint>
#include <span>

#include "assembly/auto_assembly.h"
#include "assembly/automatic/seam_measure.h"
#include "assembly/automatic/tile_set.h"

namespace tilvex {

// Share of seams between two tiles that join best buddies.
double BuddyShare(const TileSet& set, const Arrangement& arrangement);

// A found picture with what it was found from: its group of tiles (`members`, indices into the
// page's measured tiles), and the page's border strips and seam table by those indices.
struct FoundPicture {
  const TileSet& set;
  const Arrangement& arrangement;
  std::span<const int32_t> members;
  std::span<const BorderStrips> strips;
  const SeamTable& table;
};

// How far the picture can be trusted, 0 .. 1: the least of five checks, each 1 when its evidence
// is clean and below kLowConfidence once it is past its limit. Too few seams join best buddies;
// exchanging two tiles costs almost nothing; a strip's wrap-around seam is nearly as good as its
// worst seam; tiles outside the picture are best buddies of its border; or a seam steps far more
// than the pixels beside it.
double Confidence(const FoundPicture& picture);

}  // namespace tilvex
