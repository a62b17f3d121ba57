/*
 * Splits a path purely as text, without asking the file system.
 */
#include "platform/file_choice.h"

namespace tilvex {

FileChoice FileChoiceFromPath(std::string_view path) {
  FileChoice choice;
  choice.pathName = std::string(path);
  const size_t slash = path.rfind('/');
  choice.fileName = std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
  const size_t dot = choice.fileName.rfind('.');
  // A leading dot starts no extension: ".obml" stays whole, while "a.b.obml" becomes "a.b".
  choice.fileTitle =
      (dot == std::string::npos || dot == 0) ? choice.fileName : choice.fileName.substr(0, dot);
  return choice;
}

}  // namespace tilvex
