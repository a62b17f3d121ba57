// How a picture file's format is told from its name.
#pragma once

#include <string>
#include <string_view>

namespace tilvex {

// The text after the last point of the path, lower-cased; empty when there is no point.
std::string LowerExtension(std::string_view path);

}  // namespace tilvex
