// Corrections with the mouse: select, exchange and move images.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/input.h"
#include "platform/rect.h"

namespace tilvex {

inline constexpr std::string_view kMsgNotSameSize = "They are not same size";

enum class ClickOutcome {
  kMissed,            // no image under the point; the selection ends
  kSelected,          // the first click of a pair
  kMoved,             // the strip changed order: lay it out again
  kExchangedInStrip,  // likewise
  kExchangedInGrid,   // two images traded places in the grid
  kNotSameSize,       // refused: images of different sizes cannot trade grid places
};

// The lowest index whose rectangle holds the point, or -1.
int32_t TileAt(Point point);

// Moves image `from` to place `to`; the images between slide one place towards `from`.
void MoveTile(int32_t from, int32_t to);

// A left click at a point in the view's logical pixels, with the click's flags.
ClickOutcome ClickTile(Point point, uint32_t flags, bool firstRowBuilt, bool stripMode);

}  // namespace tilvex
