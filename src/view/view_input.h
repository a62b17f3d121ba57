// What a host passes to the view: commands and the user's input, each as a value, so that all of
// them enter the view through CTilvexView::Handle.
#pragma once

#include <cstdint>

#include "platform/file_choice.h"
#include "platform/rect.h"

namespace tilvex {

// A menu command, toolbar button or accelerator (ID_...).
struct Command {
  uint32_t id = 0;
};

// A key pressed over the view (VK_...).
struct KeyDown {
  uint32_t key = 0;
};

// Mouse buttons, the wheel and the pointer: flags as MK_..., points in client coordinates.
struct LeftButtonDown {
  uint32_t flags = 0;
  Point point;
};

struct RightButtonDown {
  uint32_t flags = 0;
  Point point;
};

// delta in eighths of a degree, 120 to a notch.
struct WheelTurn {
  uint32_t flags = 0;
  int32_t delta = 0;
  Point point;
};

// The pointer is at the point; the view answers what the status bar says of it.
struct PointerAt {
  Point point;
};

// The client area changed size.
struct Resize {};

// A page to open as File > Open opens it: from the command line, the recent-file list or a drop.
struct PageChosen {
  FileChoice page;
};

}  // namespace tilvex
