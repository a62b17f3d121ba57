// The structure of a saved Opera Mini page: its header, its chunks, every image of its image chunk
// with its exact place in the file, and where the page draws each. Read beside the segment scan,
// never instead of it: a page that does not read cleanly is "not a readable structure", with the
// reason, and the caller falls back to the scan.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rect.h"

namespace tilvex {

enum class ImageKind { kJpeg, kPng, kWebp };

// "jpeg", "png", "webp"
std::string_view ImageKindName(ImageKind kind);
// "jpg", "png", "webp"
std::string_view ImageExtension(ImageKind kind);
// The kind the bytes start as; nothing for any other start.
std::optional<ImageKind> ImageKindOf(std::span<const uint8_t> bytes);

// The size in pixels (cx wide, cy high) an image says it has in its own header (JPEG frame, PNG
// IHDR, WebP VP8/VP8L/VP8X); nothing when the header cannot be read within the bytes.
std::optional<Size> ImagePixelSize(ImageKind kind, std::span<const uint8_t> bytes);

// A rectangle on the page, in page pixels from its top-left corner (positions made absolute).
struct PageRect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  friend bool operator==(const PageRect&, const PageRect&) = default;
};

struct PageImage {
  // Where the image's bytes start in the file (after the blob's length) and how many there are.
  uint64_t offset = 0;
  uint32_t size = 0;
  ImageKind kind = ImageKind::kJpeg;
  // From the image's own header; nothing when it cannot be read there.
  std::optional<Size> pixels;
};

// One content chunk as the page gives it.
struct PageChunk {
  char type = 0;
  // Where its type byte is in the file.
  uint64_t offset = 0;
  // Chunks that have a place: B, T, F, I.
  PageRect rect;
  // a, r, g, b
  uint32_t color = 0;
  // T: the text; F: the field's value.
  std::string text;
  // F: the field's id.
  std::string id;
  // I: the index of the image it draws in PageStructure::images; -1 when the version gives no
  // address (v15), and then it places nothing.
  int32_t image = -1;
};

struct PageStructure {
  int32_t version = 0;
  Size pageSize;
  std::string title;
  std::string baseUrl;
  // As stored: a leading 0 byte stands for the base URL.
  std::string pageUrl;
  // The images of the image chunk, in the page's order.
  std::vector<PageImage> images;
  // The content chunks, in the page's order (the image chunk among them).
  std::vector<PageChunk> chunks;
  // False in versions whose image chunks carry no address: no image is placed.
  bool addressesKnown = true;
};

struct PageReadResult {
  std::optional<PageStructure> page;
  // Why the page is not a readable structure, when it is not.
  std::string reason;
};

// Reads the structure of the page's bytes. Accepts a page only when its version is one of the
// layout table's, every chunk reads to its end exactly, the chunks end where the header says the
// page does, and every size and address lies inside the file.
PageReadResult ReadPageStructure(std::span<const uint8_t> bytes);

// How many of a file's first bytes StartsAsAKnownVersion reads: a dummy prefix, the size field and
// the version.
inline constexpr size_t kVersionProbeBytes = 4 + 3 + 1;

// Whether the first bytes of a file name a version of the layout table and start as that version
// does (with its dummy prefix or without). A file that does not is refused by ReadPageStructure
// whatever follows, so it need not be read whole; too few bytes to tell count as a start.
bool StartsAsAKnownVersion(std::span<const uint8_t> head);

// The largest file that can hold a page: the header's size field is 3 bytes wide.
inline constexpr uint64_t kMaxStructuredPageBytes = 7 + 0x7FFFFF;

}  // namespace tilvex
