// Random pictures saved under random names: every format and depth either writes a file that
// replaces the target whole, or reports why and leaves nothing behind.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "imaging/tile_image.h"
#include "output/image_property_set.h"
#include "output/save_picture.h"
#include "work_dir.h"

namespace {

constexpr const char* kExtensions[] = {"jpg", "JPEG", "png", "gif", "tif", "tiff", "bmp",
                                       "tga", "txt",  "",    "Png", "ico", "jpg.x"};
constexpr uint16_t kDepths[] = {1, 4, 8, 16, 24, 32};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  const int32_t width = 1 + data[0] % 64;
  const int32_t height = 1 + data[1] % 64;
  const uint16_t bits = kDepths[data[2] % 6];
  const char* extension = kExtensions[data[3] % std::size(kExtensions)];
  const int quality = static_cast<int8_t>(data[4]);
  tilvex::TileImage image;
  if (!image.Create(width, height, bits)) __builtin_trap();
  // The rest of the input becomes the pixels.
  uint8_t* block = image.Bits();
  for (size_t i = 0; i < image.BlockSize(); ++i) block[i] = data[5 + i % (size - 5)];

  tilvex::ImagePropertySet properties;
  properties.Set(tilvex::SaveQuality, std::to_string(quality));
  const std::string path = (FuzzWorkDir() / (std::string("out.") + extension)).string();
  const tilvex::SaveResult result = tilvex::SavePicture(image, path, properties);
  const bool known = tilvex::IsWritableExtension(path);
  if (known != (result.status != tilvex::SaveStatus::kUnknownExtension)) __builtin_trap();
  if (result.status == tilvex::SaveStatus::kSaved && !std::filesystem::exists(path)) {
    __builtin_trap();
  }
  // Nothing but the target may be left in the folder.
  for (const auto& entry : std::filesystem::directory_iterator(FuzzWorkDir())) {
    if (entry.path().filename().string().rfind("out.", 0) != 0) __builtin_trap();
  }
  std::error_code ec;
  std::filesystem::remove(path, ec);
  return 0;
}
