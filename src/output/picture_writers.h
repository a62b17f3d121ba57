// The writers behind SavePicture, one per format. Each sends one picture to the file and returns
// the codec's complaint, nothing when the codec took the picture; failures of the file itself are
// left to the file (FailureSoFar).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "imaging/tile_image.h"
#include "platform/fs.h"

namespace tilvex {

std::optional<Failure> WriteJpeg(const TileImage& image, int quality, AtomicFile& file);
std::optional<Failure> WritePng(const TileImage& image, AtomicFile& file);
std::optional<Failure> WriteGif(const TileImage& image, AtomicFile& file);
std::optional<Failure> WriteTiff(const TileImage& image, AtomicFile& file);
std::optional<Failure> WriteBmp(const TileImage& image, AtomicFile& file);
std::optional<Failure> WriteTga(const TileImage& image, AtomicFile& file);

inline constexpr const char* kNoMemory = "not enough memory";

// What a writer of true colour writes: the picture itself when it is 24 or 32 bits, otherwise a
// 24-bit copy. False when there was no memory for the copy. The caller's picture is never changed.
class TrueColorPicture {
 public:
  explicit TrueColorPicture(const TileImage& image);
  TrueColorPicture(const TrueColorPicture&) = delete;
  TrueColorPicture& operator=(const TrueColorPicture&) = delete;

  explicit operator bool() const { return m_picture != nullptr; }
  const TileImage& operator*() const { return *m_picture; }
  const TileImage* operator->() const { return m_picture; }

 private:
  TileImage m_copy;
  const TileImage* m_picture = nullptr;
};

// Row y (from the top) of a 24- or 32-bit picture as red, green, blue triplets.
void RowToRgb(const TileImage& image, int32_t y, std::span<uint8_t> rgb);

// Row y (from the top) of a picture of 8 bits or fewer as one palette index per byte.
void RowIndices(const TileImage& image, int32_t y, std::span<uint8_t> indices);

// The palette of a picture of 8 bits or fewer with exactly 2^bits entries, black filling any gap.
std::vector<RgbQuad> FullPalette(const TileImage& image);

// Little-endian fields for the headers we build ourselves.
void PutLe16(std::vector<uint8_t>& out, uint32_t value);
void PutLe32(std::vector<uint8_t>& out, uint32_t value);

}  // namespace tilvex
