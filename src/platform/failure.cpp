#include "platform/failure.h"

#include <cstring>

namespace tilvex {

std::string Failure::Reason() const { return error != 0 ? ErrorText(error) : complaint; }

std::string ErrorText(int error) { return std::strerror(error); }

std::string FileFailureText(std::string_view what, std::string_view path, std::string_view reason) {
  std::string text(what);
  text += " : ";
  text += path;
  if (!reason.empty()) {
    text += " (";
    text += reason;
    text += ")";
  }
  return text;
}

}  // namespace tilvex
