// Saving a picture in the format its file name asks for.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "imaging/tile_image.h"
#include "output/image_property_set.h"
#include "platform/failure.h"

namespace tilvex {

// True when the path's extension names a format SavePicture writes.
bool IsWritableExtension(std::string_view path);
// Those extensions, for telling the user.
std::string_view WritableFormatsText();
// Saves refused before anything is written: a path of an extension Tilvex cannot write ("Cannot
// save PATH: Tilvex writes ... files"), and a save that would replace the page itself.
FileFailure UnwritableFormat(std::string_view path);
FileFailure SaveOverPage(std::string_view path);
// Why a picture that is not there is not saved.
inline constexpr std::string_view kNoPicture = "there is no picture";

// Writes the picture in the format named by the path's extension (jpg, jpeg, png, gif, tif,
// tiff, bmp, tga; any case). The file appears only complete: a failed save leaves an existing
// file as it was. properties may set the JPEG quality (SaveQuality). Nothing when it is saved.
std::optional<FileFailure> SavePicture(const TileImage& image, const std::string& path,
                                       const ImagePropertySet& properties);

}  // namespace tilvex
