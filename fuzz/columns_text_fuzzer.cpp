// Any text typed into the columns box: it reads as a number or 0, and only counts between 1 and
// one less than the images pass.
#include <cstdint>
#include <string_view>

#include "assembly/columns.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const int32_t columns = tilvex::ParseColumns(text);
  for (int32_t images : {0, 1, 2, 12, 100}) {
    const bool valid = tilvex::IsValidColumnCount(columns, images);
    if (valid != (columns >= 1 && columns < images)) __builtin_trap();
    if (tilvex::ColumnsRangeMessage(images).empty()) __builtin_trap();
  }
  return 0;
}
