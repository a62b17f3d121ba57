// Asking for the number of columns of the picture.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tilvex {

// "There are <count> Images\nSelect Columns number"
std::string ColumnsPrompt(int32_t imageCount);

// The counts that divide the images into full rows, below the image count itself, sorted as
// text the way the list shows them: 24 images give "1", "12", "2", "3", "4", "6", "8".
std::vector<std::string> ColumnChoices(int32_t imageCount);

// Reads the typed text as atoi does (leading blanks, a sign, digits; anything else gives 0),
// without atoi's overflow.
int32_t ParseColumns(std::string_view text);

// The assembly needs at least one column and fewer columns than images.
bool IsValidColumnCount(int32_t columns, int32_t imageCount);
std::string ColumnsRangeMessage(int32_t imageCount);

}  // namespace tilvex
