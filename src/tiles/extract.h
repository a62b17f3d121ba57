// Opening a page: every embedded JPEG stream is cut into a numbered file in a folder named after
// the page, decoded into the next slot of the store and placed at the right end of the strip.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/failure.h"
#include "platform/file_choice.h"
#include "platform/message_sink.h"
#include "platform/rect.h"
#include "tiles/segment_decoder.h"

namespace tilvex {

inline constexpr std::string_view kMsgUnsupported = "Unsupported";
inline constexpr std::string_view kMsgCannotDeleteFiles = "can not delete some of temporary files";
inline constexpr std::string_view kMsgCannotDeleteFolder = "can not delete temporary folder";

// Where a page's segment files go, and what they are called.
struct SegmentNaming {
  std::string folder;
  // The common start of the file names: folder, '/', and the page's name less its extension.
  std::string filePrefix;

  // "<prefix>_<k>.jpg", and the same within the folder.
  std::string FilePath(int k) const;
  std::string FileName(int k) const;
};

// The folder is the page path less ".obml" (any case). Any other page gets the path less its
// extension, or the path plus "_images" when there is no extension to take off; so the folder
// always lies beside the page and is never the page itself.
SegmentNaming NameSegments(std::string_view pagePath);

enum class ExtractStatus {
  kCompleted,
  // The page could not be opened; it was taken as an empty page.
  kPageUnreadable,
  // A 101st picture: the page was refused.
  kRefused,
  // A segment file could not be written, or the page not read to its end: the scan stopped.
  kFailed,
  // The progress hook asked to stop: the images loaded so far stay.
  kCancelled,
};

struct ExtractResult {
  ExtractStatus status = ExtractStatus::kCompleted;
  // The strip's size (sum of widths, largest height) of the images loaded.
  Size strip;
  // For kPageUnreadable and kFailed: what failed (the host has been told already).
  std::optional<FileFailure> failure;
};

// Told after each image is loaded, with how many are; false stops the scan before the next
// segment file is made.
using ImagesLoadedHook = std::function<bool(int32_t count)>;

// How many segments a scan may have cut and be decoding beyond those it has loaded: after a
// stop they are loaded too. It depends on the cores this process may use.
int32_t SegmentsOnTheirWay();

// Scans the page and fills g_tiles from slot 0, g_tileCount and g_tileRects. Messages go to the
// host as they arise. Files the scan wrote are deleted after loading when deleteTempFiles is
// set, and then the folder, when it is empty.
ExtractResult ExtractImages(const std::string& pagePath, bool deleteTempFiles, MessageSink& host,
                            const ImagesLoadedHook& imagesLoaded = {});

// A page's pictures by their sizes alone, in page order.
struct PageListing {
  ExtractResult result;  // its strip is empty: nothing is laid out
  std::vector<PictureSize> images;
};

// The same scan as ExtractImages, with the same files and messages, but each picture is decoded
// only for its size, through one block per thread, and the store is left as it is: listing a
// page of large pictures takes neither their memory nor the time to fault it in.
PageListing ListImages(const std::string& pagePath, bool deleteTempFiles, MessageSink& host);

}  // namespace tilvex
