// The two options, kept from one run to the next in setting.dat in the directory that is current
// when the program starts: byte 0 "Don't show message after creating first row", byte 1 "Delete
// temporary files after loading images"; 0 is off, anything else on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/failure.h"

namespace tilvex {

inline constexpr std::string_view kSettingsFileName = "setting.dat";

struct Options {
  uint8_t skipFirstRowMessage = 0;
  uint8_t deleteTempFiles = 0;
  friend bool operator==(const Options&, const Options&) = default;
};

// "<directory>/setting.dat"; empty when the directory is not known.
std::string SettingsPath(std::string_view directory);

// The first two bytes of the file, taken as they are; a byte the file does not hold stays 0, and
// a file that cannot be read leaves both options off.
Options ReadSettings(const std::string& path);

// Writes exactly two bytes, 00 or 01 each. On a failure an existing file is left as it was.
std::optional<Failure> WriteSettings(const std::string& path, const Options& options);

}  // namespace tilvex
