// Assembly from the page's own layout: a picture the server cut into tiles is drawn by image
// chunks whose rectangles lie edge to edge, so its arrangement is read, not guessed. The seams
// are consulted only for the segments the layout does not place.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "assembly/auto_assembly.h"
#include "page/page_structure.h"

namespace tilvex {

// Where each segment of the scan starts in the page's bytes (segment k at [k]).
std::vector<uint64_t> SegmentStarts(std::span<const uint8_t> bytes);

// The pixel size of the loaded image of a segment; nothing when the strip holds no decoded
// image of it.
using SegmentPixels = std::function<std::optional<Size>(int32_t segment)>;

// The tiled pictures the page draws: groups of JPEG images, each matched to the segment that
// starts where its bytes do, drawn as one rectangle of rows x columns (one row height and one
// column width, the last row and column possibly smaller). Placements name segments, row by row
// in the layout's order; width and height are the pixel sizes of the first row and column.
// Confidence 1, source kLayout; largest first.
std::vector<AutoPicture> PicturesFromLayout(const PageStructure& page,
                                            std::span<const uint64_t> segmentStarts,
                                            const SegmentPixels& pixels);

// Assemble Automatically on the open page: the layout's pictures when the page's structure
// reads, the seams' for the other loaded images (or for all of them when it does not read).
// Names segments as FindPicturesOfPage does.
AutoResult FindPicturesOfOpenPage(const std::string& pagePath,
                                  std::chrono::milliseconds budget = kAutoAssemblyBudget);

}  // namespace tilvex
