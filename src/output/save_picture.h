// Saving a picture in the format its file name asks for.
#pragma once

#include <string>
#include <string_view>

#include "imaging/tile_image.h"
#include "output/image_property_set.h"
#include "platform/failure.h"

namespace tilvex {

enum class SaveStatus { kSaved, kEmptyImage, kUnknownExtension, kWriteFailed };

struct SaveResult {
  SaveStatus status = SaveStatus::kSaved;
  // For kWriteFailed: what went wrong.
  Failure failure;
};

// True when the path's extension names a format SavePicture writes.
bool IsWritableExtension(std::string_view path);
// Those extensions, for telling the user.
std::string_view WritableFormatsText();
// "Cannot save PATH: Tilvex writes ... files", for a path of an extension Tilvex cannot write.
std::string CannotWriteFormatText(std::string_view path);
// "Cannot save PATH: it is the page the pictures come from", for a save that would replace the
// page itself.
std::string SaveOverPageText(std::string_view path);

// Writes the picture in the format named by the path's extension (jpg, jpeg, png, gif, tif,
// tiff, bmp, tga; any case). The file appears only complete: a failed save leaves an existing
// file as it was. properties may set the JPEG quality (SaveQuality).
SaveResult SavePicture(const TileImage& image, const std::string& path,
                       const ImagePropertySet& properties);

}  // namespace tilvex
