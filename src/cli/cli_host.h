// The view's host on the command line: dialogs are answered from the arguments, message boxes go
// to standard error, and nothing is painted.
#pragma once

#include <string>
#include <vector>

#include "platform/view_host.h"

namespace tilvex {

class CliHost final : public ViewHost {
 public:
  explicit CliHost(std::string pagePath) : m_pagePath(std::move(pagePath)) {}

  void ShowMessage(std::string_view text) override;
  void WriteConsoleLine(std::string_view line) override;
  std::optional<FileChoice> AskOpenFile(std::string_view filter) override;
  void Invalidate() override {}
  void SetScrollSizes(Size total) override { m_scrollSize = total; }
  Point GetScrollPosition() const override { return {}; }
  void SetCaption(std::string_view caption) override { m_caption = caption; }

  // Every message shown so far, in order.
  const std::vector<std::string>& messages() const { return m_messages; }
  bool Said(std::string_view text) const;

 private:
  std::string m_pagePath;
  std::vector<std::string> m_messages;
  Size m_scrollSize;
  std::string m_caption;
};

}  // namespace tilvex
