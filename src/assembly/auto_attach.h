// Assemble Automatically on the open page: the solver's pictures, named by their images' numbers
// in the page, laid on the tile store the way Continue Attaching leaves a grid.
#pragma once

#include <chrono>
#include <cstdint>

#include "assembly/auto_assembly.h"

namespace tilvex {

inline bool IsLowConfidence(const AutoPicture& picture) {
  return picture.confidence < kLowConfidence;
}

// Runs the automatic assembly on the loaded images. Placements and the unplaced list name page
// numbers (as g_tileSegments does), so the result stays right through any reorder of the strip.
AutoResult FindPicturesOfPage(std::chrono::milliseconds budget = kAutoAssemblyBudget);

// Lays one picture of that result out as Continue Attaching leaves its grid: g_placementList holds
// the slot of each place row by row (-1 for an empty one), each placed image's rectangle is its
// place in the picture, and every other image gets an empty rectangle, so that it is neither
// drawn, nor hit, nor composed into the picture. The strip keeps its order. Returns the number of
// entries of g_placementList (rows x columns); 0 when the picture does not fit the grid's room.
int32_t LayOutAutoPicture(const AutoPicture& picture);

}  // namespace tilvex
