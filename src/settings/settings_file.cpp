/*
 * Loads and stores two option bytes, with zeros standing in for whatever cannot be read.
 */
#include "settings/settings_file.h"

#include <array>

#include "platform/fs.h"

namespace tilvex {

std::string SettingsPath(std::string_view directory) {
  if (directory.empty()) return {};
  std::string path(directory);
  if (path.back() != '/') path += '/';
  return path + std::string(kSettingsFileName);
}

Options ReadSettings(const std::string& path) {
  Options options;
  InputFile file;
  if (path.empty() || file.Open(path)) return options;
  std::array<uint8_t, 2> bytes{};
  size_t filled = 0;
  // A read may return fewer bytes than asked for, so this goes on until both are in, the file ends
  // or a read fails.
  while (filled < bytes.size()) {
    const auto n = file.Read(std::span(bytes).subspan(filled));
    if (!n || *n == 0) break;
    filled += *n;
  }
  if (filled > 0) options.skipFirstRowMessage = bytes[0];
  if (filled > 1) options.deleteTempFiles = bytes[1];
  return options;
}

std::optional<Failure> WriteSettings(const std::string& path, const Options& options) {
  // Any nonzero value is stored as 1, so an option read as 7 is written back as 01.
  const std::array<uint8_t, 2> bytes{static_cast<uint8_t>(options.skipFirstRowMessage != 0),
                                     static_cast<uint8_t>(options.deleteTempFiles != 0)};
  AtomicFile file;
  if (auto failure = file.Create(path)) return failure;
  file.Write(bytes);
  return file.Commit();
}

}  // namespace tilvex
