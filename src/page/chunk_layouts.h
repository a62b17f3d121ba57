// What the page's bytes hold, by version: the header's fields that differ and the layout of each
// chunk type. This is the one place a newly learnt layout goes; the reader only interprets it.
// A type or version missing here makes a page unreadable, never misread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace tilvex::obml {

// The header's fields that differ between versions.
struct HeaderLayout {
  int32_t version;
  // 02 D3 55 10 before the size field.
  bool dummyPrefix;
  // Unknown bytes after the page size (seen as "S 00 00").
  int32_t afterPageSize;
  // Unknown bytes between the page URL and the first chunk.
  int32_t beforeChunks;
  // Whether image chunks carry the address of the image they draw.
  bool imageAddresses;
  // Image addresses count from the byte after the header's version field, not from the image
  // chunk's data.
  bool addressFromVersion;
};

inline constexpr std::array kHeaderLayouts{
    HeaderLayout{6, false, 0, 1, true, true},   HeaderLayout{12, false, 0, 5, true, false},
    HeaderLayout{13, false, 0, 5, true, false}, HeaderLayout{15, true, 0, 6, false, false},
    HeaderLayout{16, true, 3, 6, true, false},
};

inline constexpr std::array<uint8_t, 4> kDummyPrefix{0x02, 0xD3, 0x55, 0x10};

inline const HeaderLayout* FindHeaderLayout(int32_t version) {
  for (const HeaderLayout& layout : kHeaderLayouts) {
    if (layout.version == version) return &layout;
  }
  return nullptr;
}

enum class Field : uint8_t {
  kEnd,
  // coords (short x, medium y); relative to the previous position from version 15 on.
  kPosition,
  // coords, always absolute.
  kSize,
  // a, r, g, b
  kColor,
  // `count` unknown bytes.
  kSkip,
  // A blob of unknown meaning.
  kSkipBlob,
  // A medium size, then that many bytes skipped whole.
  kSkipSized,
  // A string kept as the chunk's text, or as its id.
  kText,
  kId,
  // A medium: the offset of the image drawn.
  kImageAddress,
  // A count byte, then count x (byte, blob).
  kRuns,
  // A medium data size, then image blobs that use it up exactly.
  kImages,
};

struct FieldLayout {
  Field field = Field::kEnd;
  uint8_t count = 0;
};

// Metadata chunks come first; the first chunk of a content-only type ends them. S and M are
// both: before that point they are read as metadata, except an S whose data reads as image blobs
// (a size, then blobs that each start as an image and use the size up exactly), which is the
// image chunk. A page with two image chunks is refused: its addresses would be ambiguous.
enum class Phase : uint8_t { kMetadata, kContent };

struct ChunkLayout {
  char type;
  Phase phase;
  int32_t firstVersion;
  int32_t lastVersion;
  std::array<FieldLayout, 10> fields;
};

inline constexpr int32_t kAny = 1000;

// clang-format off
inline constexpr std::array kChunkLayouts{
    // Metadata.
    ChunkLayout{'C', Phase::kMetadata, 15, kAny, {{{Field::kSkip, 23}}}},
    ChunkLayout{'M', Phase::kMetadata, 0, kAny, {{{Field::kSkip, 2}, {Field::kSkipBlob}}}},
    ChunkLayout{'S', Phase::kMetadata, 0, kAny, {{{Field::kSkipSized}}}},
    // Content.
    ChunkLayout{'B', Phase::kContent, 0, kAny,
                {{{Field::kPosition}, {Field::kSize}, {Field::kColor}}}},
    ChunkLayout{'T', Phase::kContent, 16, kAny,
                {{{Field::kPosition}, {Field::kSize}, {Field::kColor}, {Field::kSkip, 2},
                  {Field::kRuns}, {Field::kText}}}},
    ChunkLayout{'T', Phase::kContent, 0, 15,
                {{{Field::kPosition}, {Field::kSize}, {Field::kColor}, {Field::kSkip, 1},
                  {Field::kText}}}},
    ChunkLayout{'F', Phase::kContent, 15, kAny,
                {{{Field::kPosition}, {Field::kSize}, {Field::kColor}, {Field::kSkip, 2},
                  {Field::kId}, {Field::kText}, {Field::kSkip, 5}}}},
    ChunkLayout{'F', Phase::kContent, 0, 13,
                {{{Field::kPosition}, {Field::kSize}, {Field::kColor}, {Field::kSkip, 2},
                  {Field::kId}, {Field::kText}, {Field::kSkip, 3}}}},
    ChunkLayout{'I', Phase::kContent, 16, kAny,
                {{{Field::kPosition}, {Field::kSize}, {Field::kColor}, {Field::kImageAddress},
                  {Field::kSkip, 11}}}},
    ChunkLayout{'I', Phase::kContent, 15, 15,
                {{{Field::kPosition}, {Field::kSize}, {Field::kColor}, {Field::kSkip, 14}}}},
    ChunkLayout{'I', Phase::kContent, 0, 13,
                {{{Field::kPosition}, {Field::kSize}, {Field::kColor}, {Field::kSkip, 3},
                  {Field::kImageAddress}}}},
    ChunkLayout{'L', Phase::kContent, 0, kAny, {{{Field::kSkip, 9}}}},
    ChunkLayout{'M', Phase::kContent, 0, kAny, {{{Field::kSkip, 2}, {Field::kSkipBlob}}}},
    ChunkLayout{'S', Phase::kContent, 0, kAny, {{{Field::kImages}}}},
    ChunkLayout{'z', Phase::kContent, 0, kAny, {{{Field::kSkip, 6}}}},
};
// clang-format on

// The layout of a chunk type in this version and phase; when the type has none in the phase but
// one in the other, the content one (a content-only type ends the metadata).
inline const ChunkLayout* FindChunkLayout(char type, int32_t version, Phase phase) {
  const ChunkLayout* other = nullptr;
  for (const ChunkLayout& layout : kChunkLayouts) {
    if (layout.type != type || version < layout.firstVersion || version > layout.lastVersion)
      continue;
    if (layout.phase == phase) return &layout;
    if (layout.phase == Phase::kContent) other = &layout;
  }
  return other;
}

}  // namespace tilvex::obml
