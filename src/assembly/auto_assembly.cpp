/*
 * Finds the pictures hidden in a list of images and composes a found one into a single bitmap.
 * AssembleAutomatically sets aside images that cannot have a neighbour, measures the seams among
 * the rest, has FindPictures group and arrange them, and offers each group to annealing before
 * PictureOf turns it into a result. Three numberings meet here: a cell names a place in its
 * group's members, a member names a place in `measured`, and that names an index of `images`, the
 * only one callers see. One deadline, taken on entry, is shared by the search and all the
 * annealing.
 */
#include "assembly/auto_assembly.h"

#include <algorithm>
#include <cstring>

#include "assembly/automatic/annealing.h"
#include "assembly/automatic/confidence.h"
#include "assembly/automatic/seam_measure.h"
#include "assembly/automatic/several_pictures.h"

namespace tilvex {

namespace {

// The images that share a side's length with another: only those can join a picture.
std::vector<int32_t> ImagesThatMayJoin(std::span<const TileImage> images) {
  // Each image is listed at its first match, so the result has no duplicates and ascends. Sizes
  // 100x50, 100x30 and 70x70 give 0 and 1: the third shares neither side.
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
  // The group must hold a solution; it is dereferenced unchecked.
  const Arrangement& a = *group.solution;
  AutoPicture picture;
  picture.rows = a.shape.rows;
  picture.columns = a.shape.columns;
  picture.confidence = Confidence({set, a, group.members, strips, table});
  for (int32_t t : a.cells) {
    // Cell value 2 with members[2] = 5 and measured[5] = 7 becomes image 7; an empty cell stays
    // -1.
    picture.placement.push_back(
        t < 0 ? -1 : measured[static_cast<size_t>(group.members[static_cast<size_t>(t)])]);
  }
  const auto image = [&](int32_t r, int32_t c) {
    return picture.placement[static_cast<size_t>(r * picture.columns + c)];
  };
  // The first placed tile from the top stands for its whole column, so columns of 100, 100 and 40
  // give a width of 240. A column without tiles adds nothing.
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
  // Starts from all the images, not just the measured ones, so those set aside before the solver
  // ran are reported too.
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
  // With fewer than two candidates there is no seam to measure, and every image ends up unplaced.
  if (measured.size() >= 2) {
    // These three run parallel to `measured`: entry k of each describes image measured[k].
    std::vector<BorderStrips> strips;
    std::vector<int32_t> widths, heights;
    for (int32_t i : measured) {
      const TileImage& image = images[static_cast<size_t>(i)];
      strips.emplace_back(image);
      widths.push_back(image.Width());
      heights.push_back(image.Height());
    }
    const SeamTable table = MeasureSeams(strips);
    for (Group& group : FindPictures(strips, table, widths, heights, deadline)) {
      const TileSet set = MakeTileSet(table, group.members, widths, heights);
      FrameGrowth frames(set);
      // Changes the group's solution in place, so it has to come before PictureOf, which reads the
      // cells and works out the confidence from them.
      AnnealIfDoubtful(frames, *group.solution, deadline);
      result.pictures.push_back(PictureOf(images, measured, strips, table, set, group));
    }
  }
  // Stable, so pictures with equal tile counts keep the order FindPictures gave them.
  std::stable_sort(
      result.pictures.begin(), result.pictures.end(),
      [](const AutoPicture& a, const AutoPicture& b) { return TileCount(a) > TileCount(b); });
  result.unplaced = Unplaced(images.size(), result.pictures);
  return result;
}

namespace {

// Where each column (along = true) or row of the picture starts: the sum of the widths (heights)
// before it, each read off the first placed tile of its column (row).
std::vector<int32_t> Starts(std::span<const TileImage> images, const AutoPicture& picture,
                            bool columns) {
  const int32_t lines = columns ? picture.columns : picture.rows;
  const int32_t across = columns ? picture.rows : picture.columns;
  std::vector<int32_t> starts(static_cast<size_t>(lines), 0);
  // The last line's own length is never needed, as nothing starts after it. Widths 100, 100 and 40
  // give starts 0, 100 and 200; a line without tiles has length 0, so the next one starts at the
  // same place.
  for (int32_t line = 0; line + 1 < lines; ++line) {
    int32_t length = 0;
    for (int32_t k = 0; k < across && length == 0; ++k) {
      const int32_t r = columns ? k : line, c = columns ? line : k;
      const int32_t image = picture.placement[static_cast<size_t>(r * picture.columns + c)];
      if (image >= 0) {
        const TileImage& tile = images[static_cast<size_t>(image)];
        length = columns ? tile.Width() : tile.Height();
      }
    }
    starts[static_cast<size_t>(line + 1)] = starts[static_cast<size_t>(line)] + length;
  }
  return starts;
}

// Copies one tile into the canvas at (x0, y0), at 24 bits, cut at the canvas's edges.
void CopyTile(TileImage tile, int32_t x0, int32_t y0, TileImage& canvas) {
  // The row copy below takes three bytes a pixel, so the tile has to match the 24-bit canvas
  // first.
  if (tile.ColorBits() != 24) tile.ConvertToTrueColor(24);
  // A tile 100 wide at x0 = 200 on a canvas 240 wide is cut to 40. At or past the right edge
  // nothing is left, and returning keeps a negative width from becoming a huge byte count.
  const int32_t width = std::min(tile.Width(), canvas.Width() - x0);
  if (width <= 0) return;
  for (int32_t y = 0; y < tile.Height() && y0 + y < canvas.Height(); ++y) {
    std::memcpy(canvas.PixelAddress(x0, y0 + y), tile.RowAddress(y),
                static_cast<size_t>(width) * 3);
  }
}

}  // namespace

TileImage ComposeAutoPicture(std::span<const TileImage> images, const AutoPicture& picture) {
  TileImage canvas;
  // The size is 0 when no tile was placed; the canvas is then returned without having been
  // created.
  if (picture.width <= 0 || picture.height <= 0 ||
      !canvas.Create(picture.width, picture.height, 24)) {
    return canvas;
  }
  // Starts reads each line's length off its first placed tile, as PictureOf did for the total
  // size, so the offsets and the canvas agree.
  const std::vector<int32_t> left = Starts(images, picture, /*columns=*/true);
  const std::vector<int32_t> top = Starts(images, picture, /*columns=*/false);
  for (int32_t r = 0; r < picture.rows; ++r) {
    for (int32_t c = 0; c < picture.columns; ++c) {
      const int32_t index = picture.placement[static_cast<size_t>(r * picture.columns + c)];
      if (index >= 0) {
        CopyTile(images[static_cast<size_t>(index)], left[static_cast<size_t>(c)],
                 top[static_cast<size_t>(r)], canvas);
      }
    }
  }
  return canvas;
}

}  // namespace tilvex
