// Where the program's subsystems report to: a message box, and a line for the standard output.
#pragma once

#include <string_view>

namespace tilvex {

class MessageSink {
 public:
  virtual ~MessageSink() = default;

  // A message box with the caption "Tilvex", an OK button and no icon.
  virtual void ShowMessage(std::string_view text) = 0;
  // One line for the standard output, where the program has one.
  virtual void WriteConsoleLine(std::string_view line) = 0;
};

}  // namespace tilvex
