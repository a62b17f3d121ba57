// The state of the mouse buttons and modifier keys of a click, and the key codes the view
// handles, as the window reports them.
#pragma once

#include <cstdint>

namespace tilvex {

inline constexpr uint32_t MK_LBUTTON = 0x0001;
inline constexpr uint32_t MK_RBUTTON = 0x0002;
inline constexpr uint32_t MK_SHIFT = 0x0004;
inline constexpr uint32_t MK_CONTROL = 0x0008;
inline constexpr uint32_t MK_MBUTTON = 0x0010;

inline constexpr uint32_t VK_BACK = 8;
inline constexpr uint32_t VK_DELETE = 46;

}  // namespace tilvex
