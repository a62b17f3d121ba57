/*
 * Cuts a path after its last point and lower-cases the rest, so "X.JPG" gives "jpg".
 */
#include "imaging/image_file.h"

#include <algorithm>
#include <cctype>

namespace tilvex {

std::string LowerExtension(std::string_view path) {
  const size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::string ext(path.substr(dot + 1));
  // tolower is undefined for most negative values, hence the unsigned char.
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

}  // namespace tilvex
