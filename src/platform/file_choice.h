// A file as the open dialog reports it.
#pragma once

#include <string>
#include <string_view>

namespace tilvex {

// What a page's name ends in, in any case.
inline constexpr std::string_view kPageExtension = ".obml";

// The full path, the name with its extension and the name without it.
struct FileChoice {
  std::string pathName;
  std::string fileName;
  std::string fileTitle;
};

// Splits a path the way the open dialog reports it: the whole path, the name after the last '/',
// and that name without its extension.
FileChoice FileChoiceFromPath(std::string_view path);

}  // namespace tilvex
