/*
 * Builds one page plan, writes it to bytes and records the answers that a reader, an assembler or
 * a segment scan should give for it. Two pictures are cut into JPEG tiles, mixed with stray images
 * in a fixed shuffled order, and then drawn by items that name them by image index. Three
 * numberings run side by side: the tile number, the index in the image chunk, and the segment
 * number. The image list must be complete before items and expected placements are made from it,
 * and the bytes are written last, from the finished plan.
 */
#include "obml_sample.h"

#include "test_support.h"

namespace tilvex::test {

ObmlSample MakeObmlSample(int32_t version, int32_t scale) {
  ObmlSample sample;
  ObmlPage& page = sample.plan;
  page.version = version;
  page.title = "Tiles v" + std::to_string(version);

  // Picture A: 3 x 2 tiles of 32 x 24. Picture B: 2 x 2, the last column 20 wide, the last row
  // 10 high.
  const TileImage a = DetailedPicture(96, 48);
  const TileImage b = MakePicture(52, 34, 9);
  struct Tile {
    std::vector<uint8_t> jpeg;
    int picture;
    int place;
  };
  std::vector<Tile> tiles;
  for (int n = 0; n < 6; ++n)
    tiles.push_back({EncodeJpeg(Cut(a, (n % 3) * 32, (n / 3) * 24, 32, 24), 95), 0, n});
  const int32_t bw[] = {32, 20}, bh[] = {24, 10};
  // Tile 3 is column 1, row 1: cut at (32, 24) and 20 x 10, it ends exactly at the 52 x 34 corner.
  for (int n = 0; n < 4; ++n)
    tiles.push_back(
        {EncodeJpeg(Cut(b, (n % 2) * 32, (n / 2) * 24, bw[n % 2], bh[n / 2]), 95), 1, n});

  // The blobs in a shuffled order: tiles (t), strays (s).
  enum Stray { kPng, kExif, kBare, kWebp, kJfif };
  const std::vector<std::pair<char, int>> order = {
      {'s', kPng}, {'t', 8}, {'t', 4},     {'s', kJfif}, {'t', 0}, {'t', 6}, {'s', kExif}, {'t', 5},
      {'t', 1},    {'t', 9}, {'s', kBare}, {'t', 2},     {'t', 7}, {'t', 3}, {'s', kWebp}};
  std::vector<int32_t> imageOfTile(tiles.size());
  int32_t strayJfif = -1, png = -1, exif = -1, bare = -1, webp = -1;
  // Goes up only for a tile or the JFIF stray, so it falls behind the image index: tile 0 is image
  // 4 but segment 3.
  int32_t segments = 0;
  for (const auto& [what, which] : order) {
    const auto image = static_cast<int32_t>(page.images.size());
    int32_t segment = -1;
    if (what == 't') {
      page.images.push_back(tiles[static_cast<size_t>(which)].jpeg);
      imageOfTile[static_cast<size_t>(which)] = image;
      segment = segments++;
    } else if (which == kPng) {
      page.images.push_back(PngHeaderOnly(16, 16));
      png = image;
    } else if (which == kExif) {
      page.images.push_back(JpegWithExif(EncodeJpeg(20, 20, 3)));
      exif = image;
    } else if (which == kBare) {
      page.images.push_back(JpegWithoutJfif(EncodeJpeg(12, 12, 4)));
      bare = image;
    } else if (which == kWebp) {
      page.images.push_back(WebpLosslessHeaderOnly(10, 10));
      webp = image;
    } else {
      page.images.push_back(EncodeJpeg(40, 40, 5));
      strayJfif = image;
      segment = segments++;
      sample.strays.push_back(segment);
    }
    // One entry per blob, -1 included, keeps this list indexed by image.
    sample.segmentOfImage.push_back(segment);
  }

  auto& items = page.items;
  items.push_back({.type = 'T', .x = 4, .y = 2, .width = 200, .height = 14, .text = "Tiles"});
  items.push_back({.type = 'B', .x = 0, .y = 20, .width = 240, .height = 2, .color = 0xFF102030});
  items.push_back({.type = 'L'});
  items.push_back({.type = 'I', .x = 200, .y = 0, .width = 16, .height = 16, .image = png});
  // Picture A's chunks in a shuffled order: the layout, not the chunk order, places them.
  std::vector<ObmlItem> grid;
  DrawGrid(grid, 10, 40, 3, {32 * scale, 32 * scale, 32 * scale}, {24 * scale, 24 * scale},
           {imageOfTile[0], imageOfTile[1], imageOfTile[2], imageOfTile[3], imageOfTile[4],
            imageOfTile[5]});
  for (int n : {4, 0, 5, 2, 1, 3}) items.push_back(grid[static_cast<size_t>(n)]);
  // Picture A is drawn before the image chunk and picture B after it, so addresses point both
  // forward and back.
  items.push_back({.type = 'S'});
  items.push_back(
      {.type = 'F', .x = 4, .y = 300, .width = 100, .height = 16, .text = "value", .id = "q"});
  // DrawGrid appends, so picture A's tiles would be drawn twice without this.
  grid.clear();
  // The scaled height keeps picture B 8 units under picture A: y is 96 at scale 1 and 144 at scale
  // 2.
  DrawGrid(grid, 20, 40 + 48 * scale + 8, 2, {32 * scale, 20 * scale}, {24 * scale, 10 * scale},
           {imageOfTile[6], imageOfTile[7], imageOfTile[8], imageOfTile[9]});
  items.insert(items.end(), grid.begin(), grid.end());
  items.push_back({.type = 'I', .x = 150, .y = 200, .width = 20, .height = 20, .image = exif});
  items.push_back({.type = 'I', .x = 180, .y = 200, .width = 40, .height = 40, .image = strayJfif});
  // The stray drawn twice, and apart from everything else.
  items.push_back({.type = 'I', .x = 180, .y = 260, .width = 40, .height = 40, .image = strayJfif});
  items.push_back({.type = 'I', .x = 130, .y = 200, .width = 12, .height = 12, .image = bare});
  items.push_back({.type = 'I', .x = 130, .y = 230, .width = 10, .height = 10, .image = webp});

  // Goes from tile to image to segment: picture A comes out as 3, 6, 8, 10, 1, 5.
  auto segmentsOf = [&](int first, int count) {
    std::vector<int32_t> placement;
    for (int n = first; n < first + count; ++n)
      placement.push_back(
          sample.segmentOfImage[static_cast<size_t>(imageOfTile[static_cast<size_t>(n)])]);
    return placement;
  };
  sample.pictures.push_back({2, 3, segmentsOf(0, 6), 96, 48});
  sample.pictures.push_back({2, 2, segmentsOf(6, 4), 52, 34});
  sample.bytes = WriteObmlPage(page);
  return sample;
}

}  // namespace tilvex::test
