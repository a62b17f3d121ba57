// Answers worked out apart from the program, for the fuzz targets, the tests and the stress
// checker: the plain definition of the page cut, and JPEG decodes by a decompressor made for that
// one stream and thrown away after it. Nothing here uses libtilvex, so a fault in the program
// cannot hide in the answer it is checked against.
#pragma once

#include <turbojpeg.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tilvex::oracle {

using Bytes = std::vector<uint8_t>;

// A JPEG start-of-image followed by the JFIF APP0 marker.
inline constexpr std::array<uint8_t, 4> kPageMarker{0xFF, 0xD8, 0xFF, 0xE0};
// Frames the program refuses to decode, and the scans it stops at (TJFLAG_LIMITSCANS).
inline constexpr int64_t kMaxPixels = 100'000'000;

// The segments of a page by their plain definition: every marker starts one, which runs to the
// next marker or to the end of the page. Bytes before the first marker belong to none.
inline std::vector<Bytes> ReferenceSegments(std::span<const uint8_t> page) {
  std::vector<size_t> starts;
  for (size_t i = 0; i + kPageMarker.size() <= page.size(); ++i) {
    if (std::equal(kPageMarker.begin(), kPageMarker.end(), page.begin() + i)) starts.push_back(i);
  }
  std::vector<Bytes> segments;
  for (size_t s = 0; s < starts.size(); ++s) {
    const size_t end = s + 1 < starts.size() ? starts[s + 1] : page.size();
    segments.emplace_back(page.begin() + starts[s], page.begin() + end);
  }
  return segments;
}

// An 8-bit RGB picture, top row first, no padding.
struct Picture {
  int width = 0;
  int height = 0;
  Bytes rgb;

  const uint8_t* Pixel(int x, int y) const {
    return rgb.data() + (static_cast<size_t>(y) * static_cast<size_t>(width) + x) * 3;
  }
  friend bool operator==(const Picture&, const Picture&) = default;
};

// What the program must make of one stream: a picture, or none and why.
struct Decoded {
  std::optional<Picture> picture;
  std::string refusal;
};

struct FreshHandleDeleter {
  void operator()(void* handle) const { tjDestroy(handle); }
};

// Decodes the stream with a decompressor of its own, by the rules the program's decoder keeps:
// refused when the header does not read, when the frame is empty or larger than kMaxPixels, when
// it is CMYK or YCCK (no RGB from those), or when decoding fails; kept when it ends with a mere
// warning (data cut short).
inline Decoded FreshDecode(std::span<const uint8_t> stream) {
  if (stream.empty()) return {{}, "empty stream"};
  const std::unique_ptr<void, FreshHandleDeleter> tj(tjInitDecompress());
  if (!tj) return {{}, "no decompressor"};
  const auto size = static_cast<unsigned long>(stream.size());
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  if (tjDecompressHeader3(tj.get(), stream.data(), size, &width, &height, &subsampling,
                          &colorspace) != 0) {
    return {{}, std::string("header: ") + tjGetErrorStr2(tj.get())};
  }
  if (width <= 0 || height <= 0 || int64_t{width} * height > kMaxPixels) {
    return {{}, "frame too large"};
  }
  if (colorspace == TJCS_CMYK || colorspace == TJCS_YCCK) return {{}, "CMYK or YCCK"};
  Picture picture{width, height, {}};
  picture.rgb.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
  if (tjDecompress2(tj.get(), stream.data(), size, picture.rgb.data(), width, width * 3, height,
                    TJPF_RGB, TJFLAG_LIMITSCANS) != 0 &&
      tjGetErrorCode(tj.get()) != TJERR_WARNING) {
    return {{}, std::string("decode: ") + tjGetErrorStr2(tj.get())};
  }
  return {std::move(picture), {}};
}

}  // namespace tilvex::oracle
