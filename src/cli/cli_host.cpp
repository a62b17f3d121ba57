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

bool CliHost::Said(std::string_view text) const {
  return std::find(m_messages.begin(), m_messages.end(), text) != m_messages.end();
}

}  // namespace tilvex
