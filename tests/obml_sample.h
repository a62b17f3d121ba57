// A page of each version in the saved Opera Mini layout holding two tiled pictures (one of even
// tiles, one with a narrower last column and a shorter last row) and stray images of every kind,
// with what the tests expect of it.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/tile_image.h"
#include "obml_writer.h"

namespace tilvex::test {

struct ObmlSample {
  ObmlPage plan;
  std::vector<uint8_t> bytes;
  struct Picture {
    int32_t rows = 0, columns = 0;
    // Segment numbers of the scan, row by row.
    std::vector<int32_t> placement;
    int32_t width = 0, height = 0;
  };
  // The larger first.
  std::vector<Picture> pictures;
  // The segments that are in no picture.
  std::vector<int32_t> strays;
  // The segment number of each image that starts FF D8 FF E0; -1 for the others.
  std::vector<int32_t> segmentOfImage;
};

// scale > 1 draws the tiles at that many times their pixel size.
ObmlSample MakeObmlSample(int32_t version, int32_t scale = 1);

}  // namespace tilvex::test
