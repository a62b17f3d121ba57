/*
 * Words failures for the user: FailureText gets the reason first, phrases a refused save itself
 * and leaves the other actions to Doing.
 */
#include "platform/failure.h"

#include <cstring>

namespace tilvex {

// A nonzero error wins, and any complaint beside it is ignored.
std::string Failure::Reason() const { return error != 0 ? std::strerror(error) : complaint; }

namespace {

std::string_view Doing(FileAction action) {
  switch (action) {
    case FileAction::kOpen:
      return "Could not open file";
    case FileAction::kRead:
      return "Could not read file";
    // FailureText returns before asking about kSave, so that case only completes the switch.
    case FileAction::kWrite:
    case FileAction::kSave:
      break;
  }
  return "Could not write file";
}

}  // namespace

std::string FailureText(const FileFailure& failure) {
  const std::string reason = failure.why.Reason();
  if (failure.action == FileAction::kSave) return "Cannot save " + failure.path + ": " + reason;
  std::string text(Doing(failure.action));
  text += " : ";
  text += failure.path;
  if (!reason.empty()) {
    text += " (";
    text += reason;
    text += ")";
  }
  return text;
}

}  // namespace tilvex
