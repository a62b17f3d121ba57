// Reading a number out of typed text.
#pragma once

#include <cstdint>
#include <string_view>

namespace tilvex {

// atoi without its undefined overflow: leading white space, a sign, then digits, and whatever
// follows is ignored. No digits read as 0; a value beyond the int32_t range is held at its end.
int32_t LeadingInteger(std::string_view text);

}  // namespace tilvex
