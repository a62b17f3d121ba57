// Corrections with the mouse: select, exchange and move images.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/rect.h"

namespace tilvex {

// Mouse and key state of a click.
inline constexpr uint32_t MK_LBUTTON = 0x0001;
inline constexpr uint32_t MK_RBUTTON = 0x0002;
inline constexpr uint32_t MK_SHIFT = 0x0004;
inline constexpr uint32_t MK_CONTROL = 0x0008;
inline constexpr uint32_t MK_MBUTTON = 0x0010;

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
