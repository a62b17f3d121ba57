// Any bytes as setting.dat: reading takes at most two of them, and writing back stores 00 or 01.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "settings/settings_file.h"
#include "work_dir.h"

// Round-trips the input through one settings file reused by every run, trapping unless the first
// read gives the raw bytes and the second their normalised values.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = (FuzzWorkDir() / "setting.dat").string();
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  const tilvex::Options read = tilvex::ReadSettings(path);
  // A missing byte must read as 0, so the lone byte 05 gives 5 and 0.
  if (read.skipFirstRowMessage != (size > 0 ? data[0] : 0)) __builtin_trap();
  if (read.deleteTempFiles != (size > 1 ? data[1] : 0)) __builtin_trap();
  // A true result means failure here.
  if (tilvex::WriteSettings(path, read)) __builtin_trap();
  const tilvex::Options back = tilvex::ReadSettings(path);
  // A 7 must come back as 1.
  if (back.skipFirstRowMessage != (read.skipFirstRowMessage != 0)) __builtin_trap();
  if (back.deleteTempFiles != (read.deleteTempFiles != 0)) __builtin_trap();
  return 0;
}
