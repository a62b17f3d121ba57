// Every image of a page, written with its exact bytes: from the page's structure when it reads,
// else the scan's segments, with the reason the structure did not read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "page/page_structure.h"
#include "platform/failure.h"

namespace tilvex {

struct SavedImage {
  // In the page's order: the k of "<name>_<k>.<ext>".
  int32_t index = 0;
  ImageKind kind = ImageKind::kJpeg;
  std::optional<Size> pixels;
  // Where the page draws it (none for the scan's segments).
  std::vector<PageRect> drawn;
  std::string file;
};

struct SaveImagesResult {
  // False when the page's structure did not read and the scan's segments were written instead.
  bool structured = false;
  std::string fallbackReason;
  // False for a page that does not say where its images are drawn (version 15).
  bool placesKnown = true;
  int32_t version = 0;
  std::vector<SavedImage> images;
  // Nothing when every image was written.
  std::optional<FileFailure> failure;
};

// "<segment folder>-images" beside the page: never the scan's own folder, whose file names the
// images would share.
std::string DefaultImagesFolder(std::string_view pagePath);

// Writes every image of the page into the folder (made when missing) as
// "<page name>_<k>.<jpg|png|webp>".
SaveImagesResult SaveAllImages(const std::string& pagePath, const std::string& folder);

}  // namespace tilvex
