// What any result of the automatic assembly must keep, worked out apart from the program, for
// the auto-assembly fuzz target and the stress checker: every image in exactly one picture or
// left unplaced, each picture a full grid cut the way servers cut (a narrower last column and a
// shorter last row at most), and each composed picture the placed tiles' pixels side by side.
#pragma once

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "oracles.h"

namespace tilvex::oracle {

// One picture of a result; placement row by row, in the images' numbers (-1 for an empty place).
struct FoundPicture {
  int rows = 0;
  int columns = 0;
  std::vector<int> placement;
  int width = 0;
  int height = 0;
};

// An image of the page by its size; 0 x 0 for one without pixels.
struct ImageSize {
  int width = 0;
  int height = 0;
};

inline std::string Number(int n) { return std::to_string(n); }

// Empty when the pictures and the unplaced images keep the rules, else the first rule broken.
// Every place of a picture holds an image: the grids are chosen to fit the tile count.
inline std::string AutoResultDifference(std::span<const ImageSize> images,
                                        const std::vector<FoundPicture>& pictures,
                                        const std::vector<int>& unplaced) {
  const int count = static_cast<int>(images.size());
  std::vector<int> seen(images.size(), 0);
  auto mark = [&](int k, const std::string& where) -> std::string {
    if (k < 0 || k >= count) return where + " names image " + Number(k) + " of " + Number(count);
    if (++seen[static_cast<size_t>(k)] > 1) return "image " + Number(k) + " given twice";
    return {};
  };
  if (!std::is_sorted(unplaced.begin(), unplaced.end())) return "unplaced not in ascending order";
  for (int k : unplaced) {
    if (std::string bad = mark(k, "unplaced"); !bad.empty()) return bad;
  }
  size_t lastCount = images.size() + 1;
  for (size_t p = 0; p < pictures.size(); ++p) {
    const FoundPicture& picture = pictures[p];
    const std::string at = "picture " + Number(static_cast<int>(p) + 1) + ": ";
    const int rows = picture.rows, columns = picture.columns;
    if (rows < 1 || columns < 1 || picture.placement.size() != static_cast<size_t>(rows) * columns)
      return at + "the placement is not " + Number(rows) + " x " + Number(columns);
    if (picture.placement.size() < 2) return at + "fewer than two images";
    if (picture.placement.size() > lastCount) return at + "larger than the one before it";
    lastCount = picture.placement.size();
    for (int k : picture.placement) {
      if (k < 0) return at + "an empty place";
      if (std::string bad = mark(k, at + "a place"); !bad.empty()) return bad;
      const ImageSize& size = images[static_cast<size_t>(k)];
      if (size.width == 0 || size.height == 0) return at + "image " + Number(k) + " has no pixels";
    }
    auto size = [&](int r, int c) {
      return images[static_cast<size_t>(picture.placement[static_cast<size_t>(r * columns + c)])];
    };
    int width = 0, height = 0;
    for (int c = 0; c < columns; ++c) {
      for (int r = 0; r < rows; ++r) {
        if (size(r, c).width != size(0, c).width)
          return at + "column " + Number(c + 1) + " mixes widths";
      }
      const bool last = c == columns - 1;
      if (last ? size(0, c).width > size(0, 0).width : size(0, c).width != size(0, 0).width)
        return at + "column " + Number(c + 1) + " is wider or narrower than the first";
      width += size(0, c).width;
    }
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < columns; ++c) {
        if (size(r, c).height != size(r, 0).height)
          return at + "row " + Number(r + 1) + " mixes heights";
      }
      const bool last = r == rows - 1;
      if (last ? size(r, 0).height > size(0, 0).height : size(r, 0).height != size(0, 0).height)
        return at + "row " + Number(r + 1) + " is taller or lower than the first";
      height += size(r, 0).height;
    }
    if (picture.width != width || picture.height != height) {
      return at + "said to be " + Number(picture.width) + "x" + Number(picture.height) +
             ", its tiles make " + Number(width) + "x" + Number(height);
    }
  }
  for (int k = 0; k < count; ++k) {
    if (seen[static_cast<size_t>(k)] == 0) return "image " + Number(k) + " in no picture";
  }
  return {};
}

// The picture the tiles make at their places, for a placement that keeps the rules above.
inline Picture ComposeFound(std::span<const std::optional<Picture>> tiles,
                            const FoundPicture& found) {
  Picture out{found.width, found.height,
              Bytes(static_cast<size_t>(found.width) * found.height * 3)};
  int top = 0;
  for (int r = 0; r < found.rows; ++r) {
    int left = 0, rowHeight = 0;
    for (int c = 0; c < found.columns; ++c) {
      const Picture& tile =
          *tiles[static_cast<size_t>(found.placement[static_cast<size_t>(r * found.columns + c)])];
      for (int y = 0; y < tile.height; ++y) {
        std::copy(
            tile.Pixel(0, y), tile.Pixel(0, y) + 3 * tile.width,
            out.rgb.begin() + (static_cast<std::ptrdiff_t>(top + y) * found.width + left) * 3);
      }
      left += tile.width;
      rowHeight = tile.height;
    }
    top += rowHeight;
  }
  return out;
}

}  // namespace tilvex::oracle
