/*
 * Turns an image count into the prompt, the choices and the limits for a column count. Typed text
 * goes through ParseColumns, whose 0 for unreadable input then falls below the lower limit of
 * IsValidColumnCount.
 */
#include "assembly/columns.h"

#include <algorithm>
#include <cstdio>

#include "platform/leading_integer.h"

namespace tilvex {

std::string ColumnsPrompt(int32_t imageCount) {
  char text[96];
  std::snprintf(text, sizeof text, "There are %0.0f Images\nSelect Columns number",
                static_cast<double>(static_cast<float>(imageCount)));
  return text;
}

std::vector<std::string> ColumnChoices(int32_t imageCount) {
  std::vector<std::string> choices;
  // Counts of 0 and 1 skip the loop and give an empty list; a prime such as 7 gives just "1".
  for (int32_t i = 1; i < imageCount; ++i) {
    if (imageCount % i == 0) choices.push_back(std::to_string(i));
  }
  std::sort(choices.begin(), choices.end());
  return choices;
}

int32_t ParseColumns(std::string_view text) { return LeadingInteger(text); }

bool IsValidColumnCount(int32_t columns, int32_t imageCount) {
  // Wider than ColumnChoices: 5 columns pass for 24 images although the last row stays short.
  return columns >= 1 && columns <= imageCount - 1;
}

std::string ColumnsRangeMessage(int32_t imageCount) {
  if (imageCount < 2) return "At least two images are needed to assemble a picture.";
  if (imageCount == 2) return "The number of columns must be 1 for 2 images.";
  return "The number of columns must be from 1 to " + std::to_string(imageCount - 1) + " for " +
         std::to_string(imageCount) + " images.";
}

}  // namespace tilvex
