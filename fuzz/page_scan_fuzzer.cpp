// Feeds arbitrary pages through the whole scan: the page is written to a private folder, cut into
// segment files and decoded, and everything is removed again.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/view_host.h"
#include "tiles/extract.h"
#include "tiles/tile_store.h"
#include "work_dir.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string page = (FuzzWorkDir() / "page.obml").string();
  if (FILE* f = std::fopen(page.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  } else {
    std::abort();
  }
  tilvex::NullViewHost host;
  // Deleting as it goes exercises that path and keeps the folder from filling up.
  const tilvex::ExtractResult result = tilvex::ExtractImages(page, true, host);
  if (tilvex::g_tileCount < 0 || tilvex::g_tileCount > tilvex::kTileCapacity) std::abort();
  if (result.strip.cx < 0 || result.strip.cy < 0) std::abort();
  std::error_code ec;
  std::filesystem::remove_all(FuzzWorkDir() / "page", ec);
  return 0;
}
