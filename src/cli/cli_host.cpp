/*
 * Keeps the answers a command sets beforehand and returns them when the view asks, so each setter
 * has to run before the handler that opens its dialog.
 */
#include "cli/cli_host.h"

#include <iostream>

#include "platform/file_choice.h"

namespace tilvex {

// Only the file name is searched for a dot, so "a.b/pic" with "jpg" becomes "a.b/pic.jpg", while
// "pic.png" stays as it is.
std::string SaveDialogAnswer(const std::string& path, std::string_view defaultExtension) {
  const FileChoice name = FileChoiceFromPath(path);
  return name.fileName.find('.') == std::string::npos ? path + "." + std::string(defaultExtension)
                                                      : path;
}

void CliHost::ShowMessage(std::string_view text) { std::cerr << "tilvex-cli: " << text << '\n'; }

std::optional<FileChoice> CliHost::AskOpenFile(std::string_view /*filter*/) {
  return FileChoiceFromPath(m_pagePath);
}

std::optional<std::string> CliHost::AskSaveFile(std::string_view /*filter*/,
                                                std::string_view /*initialName*/,
                                                std::string_view defaultExtension) {
  // Without a path there is no answer, and savedPath() keeps its previous one.
  if (!m_savePath) return std::nullopt;
  m_answeredSave = SaveDialogAnswer(*m_savePath, defaultExtension);
  return m_answeredSave;
}

std::optional<std::string> CliHost::AskColumns(std::string_view /*prompt*/,
                                               const std::vector<std::string>& /*choices*/) {
  return m_columns;
}

}  // namespace tilvex
