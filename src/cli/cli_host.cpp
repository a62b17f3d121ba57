#include "cli/cli_host.h"

#include <algorithm>
#include <iostream>

#include "platform/fs.h"

namespace tilvex {

void CliHost::ShowMessage(std::string_view text) {
  m_messages.emplace_back(text);
  std::cerr << "tilvex-cli: " << text << '\n';
}

// The same words reach standard error as a message, and standard output is kept for results.
void CliHost::WriteConsoleLine(std::string_view /*line*/) {}

std::optional<FileChoice> CliHost::AskOpenFile(std::string_view /*filter*/) {
  return FileChoiceFromPath(m_pagePath);
}

std::optional<std::string> CliHost::AskSaveFile(std::string_view /*filter*/,
                                                std::string_view /*initialName*/,
                                                std::string_view defaultExtension) {
  if (!m_savePath) return std::nullopt;
  // Like the save dialog, a name typed without an extension gets the default one.
  const FileChoice name = FileChoiceFromPath(*m_savePath);
  m_answeredSave = name.fileName.find('.') == std::string::npos
                       ? *m_savePath + "." + std::string(defaultExtension)
                       : *m_savePath;
  return m_answeredSave;
}

std::optional<std::string> CliHost::AskColumns(std::string_view /*prompt*/,
                                               const std::vector<std::string>& /*choices*/) {
  return m_columns;
}

bool CliHost::Said(std::string_view text) const {
  return std::find(m_messages.begin(), m_messages.end(), text) != m_messages.end();
}

}  // namespace tilvex
