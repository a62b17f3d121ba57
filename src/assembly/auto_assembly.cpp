#include "assembly/auto_assembly.h"

#include <algorithm>
#include <cstring>

#include "assembly/automatic/confidence.h"
#include "assembly/automatic/seam_measure.h"
#include "assembly/automatic/several_pictures.h"

namespace tilvex {

namespace {

// The images that share a side's length with another: only those can join a picture.
std::vector<int32_t> ImagesThatMayJoin(std::span<const TileImage> images) {
  std::vector<int32_t> joinable;
  for (size_t i = 0; i < images.size(); ++i) {
    const TileImage& image = images[i];
    if (!image.IsValid()) continue;
    for (size_t j = 0; j < images.size(); ++j) {
      if (j != i && images[j].IsValid() &&
          (images[j].Width() == image.Width() || images[j].Height() == image.Height())) {
        joinable.push_back(static_cast<int32_t>(i));
        break;
      }
    }
  }
  return joinable;
}

// A solved group as the caller sees it: image indices, its confidence and its size (the widths of
// its columns and the heights of its rows, from any tile in them).
AutoPicture PictureOf(std::span<const TileImage> images, std::span<const int32_t> measured,
                      std::span<const BorderStrips> strips, const SeamTable& table,
                      const TileSet& set, const Group& group) {
  const Arrangement& a = *group.solution;
  AutoPicture picture;
  picture.rows = a.shape.rows;
  picture.columns = a.shape.columns;
  picture.confidence = Confidence({set, a, group.members, strips, table});
  for (int32_t t : a.cells) {
    picture.placement.push_back(
        t < 0 ? -1 : measured[static_cast<size_t>(group.members[static_cast<size_t>(t)])]);
  }
  const auto image = [&](int32_t r, int32_t c) {
    return picture.placement[static_cast<size_t>(r * picture.columns + c)];
  };
  for (int32_t c = 0; c < picture.columns; ++c) {
    for (int32_t r = 0; r < picture.rows; ++r) {
      if (image(r, c) < 0) continue;
      picture.width += images[static_cast<size_t>(image(r, c))].Width();
      break;
    }
  }
  for (int32_t r = 0; r < picture.rows; ++r) {
    for (int32_t c = 0; c < picture.columns; ++c) {
      if (image(r, c) < 0) continue;
      picture.height += images[static_cast<size_t>(image(r, c))].Height();
      break;
    }
  }
  return picture;
}

size_t TileCount(const AutoPicture& picture) {
  return static_cast<size_t>(std::count_if(picture.placement.begin(), picture.placement.end(),
                                           [](int32_t i) { return i >= 0; }));
}

std::vector<int32_t> Unplaced(size_t count, std::span<const AutoPicture> pictures) {
  std::vector<bool> placed(count, false);
  for (const AutoPicture& picture : pictures) {
    for (int32_t i : picture.placement) {
      if (i >= 0) placed[static_cast<size_t>(i)] = true;
    }
  }
  std::vector<int32_t> unplaced;
  for (size_t i = 0; i < count; ++i) {
    if (!placed[i]) unplaced.push_back(static_cast<int32_t>(i));
  }
  return unplaced;
}

}  // namespace

AutoResult AssembleAutomatically(std::span<const TileImage> images,
                                 std::chrono::milliseconds budget) {
  const std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() + budget;
  AutoResult result;
  const std::vector<int32_t> measured = ImagesThatMayJoin(images);
  if (measured.size() >= 2) {
    std::vector<BorderStrips> strips;
    std::vector<int32_t> widths, heights;
    for (int32_t i : measured) {
      const TileImage& image = images[static_cast<size_t>(i)];
      strips.push_back(BorderStripsOf(image));
      widths.push_back(image.Width());
      heights.push_back(image.Height());
    }
    const SeamTable table = MeasureSeams(strips);
    for (const Group& group : FindPictures(strips, table, widths, heights, deadline)) {
      const TileSet set = MakeTileSet(table, group.members, widths, heights);
      result.pictures.push_back(PictureOf(images, measured, strips, table, set, group));
    }
  }
  std::stable_sort(
      result.pictures.begin(), result.pictures.end(),
      [](const AutoPicture& a, const AutoPicture& b) { return TileCount(a) > TileCount(b); });
  result.unplaced = Unplaced(images.size(), result.pictures);
  return result;
}

TileImage ComposeAutoPicture(std::span<const TileImage> images, const AutoPicture& picture) {
  TileImage canvas;
  if (picture.width <= 0 || picture.height <= 0 ||
      !canvas.Create(picture.width, picture.height, 24)) {
    return canvas;
  }
  std::vector<int32_t> left(static_cast<size_t>(picture.columns), 0);
  std::vector<int32_t> top(static_cast<size_t>(picture.rows), 0);
  for (int32_t c = 0; c + 1 < picture.columns; ++c) {
    int32_t width = 0;
    for (int32_t r = 0; r < picture.rows && width == 0; ++r) {
      const int32_t image = picture.placement[static_cast<size_t>(r * picture.columns + c)];
      if (image >= 0) width = images[static_cast<size_t>(image)].Width();
    }
    left[static_cast<size_t>(c + 1)] = left[static_cast<size_t>(c)] + width;
  }
  for (int32_t r = 0; r + 1 < picture.rows; ++r) {
    int32_t height = 0;
    for (int32_t c = 0; c < picture.columns && height == 0; ++c) {
      const int32_t image = picture.placement[static_cast<size_t>(r * picture.columns + c)];
      if (image >= 0) height = images[static_cast<size_t>(image)].Height();
    }
    top[static_cast<size_t>(r + 1)] = top[static_cast<size_t>(r)] + height;
  }
  for (int32_t r = 0; r < picture.rows; ++r) {
    for (int32_t c = 0; c < picture.columns; ++c) {
      const int32_t index = picture.placement[static_cast<size_t>(r * picture.columns + c)];
      if (index < 0) continue;
      TileImage tile = images[static_cast<size_t>(index)];
      if (tile.ColorBits() != 24) tile.ConvertToTrueColor(24);
      const int32_t x0 = left[static_cast<size_t>(c)];
      const int32_t y0 = top[static_cast<size_t>(r)];
      const int32_t width = std::min(tile.Width(), picture.width - x0);
      for (int32_t y = 0; y < tile.Height() && y0 + y < picture.height; ++y) {
        if (width > 0)
          std::memcpy(canvas.PixelAddress(x0, y0 + y), tile.RowAddress(y),
                      static_cast<size_t>(width) * 3);
      }
    }
  }
  return canvas;
}

}  // namespace tilvex
