// The view's host on the command line: dialogs are answered from the arguments, message boxes go
// to standard error, and nothing is painted. Console lines are dropped: the same words reach
// standard error as a message, and standard output is kept for results. The options never change.
#pragma once

#include <string>
#include <vector>

#include "platform/view_host.h"

namespace tilvex {

// What the save dialog answers for a typed path: a name without an extension gets the default one.
std::string SaveDialogAnswer(const std::string& path, std::string_view defaultExtension);

class CliHost final : public NullViewHost {
 public:
  explicit CliHost(std::string pagePath) : m_pagePath(std::move(pagePath)) {}

  // What the columns dialog and the save dialog answer.
  void SetColumnsAnswer(std::string text) { m_columns = std::move(text); }
  void SetSavePath(std::string path) { m_savePath = std::move(path); }

  void ShowMessage(std::string_view text) override;
  // Nobody is there to say No.
  bool AskYesNo(std::string_view, std::string_view) override { return true; }
  std::optional<FileChoice> AskOpenFile(std::string_view filter) override;
  std::optional<std::string> AskSaveFile(std::string_view filter, std::string_view initialName,
                                         std::string_view defaultExtension) override;
  std::optional<std::string> AskColumns(std::string_view prompt,
                                        const std::vector<std::string>& choices) override;

  // The path the save dialog last answered with.
  const std::optional<std::string>& savedPath() const { return m_answeredSave; }

 private:
  std::string m_pagePath;
  std::optional<std::string> m_columns;
  std::optional<std::string> m_savePath;
  std::optional<std::string> m_answeredSave;
};

}  // namespace tilvex
