// Cutting real photographs into JPEG tiles the way servers cut pictures, for the corpus maker and
// the automatic assembly's micro-benchmark.
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace tilvex::bench {

// Top row first, red, green, blue, no padding.
struct Rgb {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> pixels;
};

// The photographs the corpus is cut from, as Debian installs them (lomiri-wallpapers-16.04,
// lomiri-wallpapers-20.04, mate-backgrounds); see bench/README.md for their licences.
const std::vector<std::string>& CorpusPhotos();

std::optional<Rgb> LoadJpeg(const std::string& path);
std::vector<uint8_t> EncodeJpeg(const Rgb& image, int quality);

// Area-averaged downscale (or plain copy) of a window of `source` to width x height.
Rgb Resample(const Rgb& source, double x0, double y0, double sourceWidth, double sourceHeight,
             int32_t width, int32_t height);

// A window of the photo of width x height, downscaled by a random factor between covering the
// photo and none at all, at a random place. Nothing when the photo is smaller than the window.
std::optional<Rgb> RandomView(const Rgb& photo, int32_t width, int32_t height, std::mt19937& rng);

Rgb Crop(const Rgb& image, int32_t x, int32_t y, int32_t width, int32_t height);

// Tile sizes of a picture cut into rows x columns tiles of `tile` pixels whose last column is
// `lastWidth` wide and last row `lastHeight` high.
struct Cut {
  int32_t rows = 0, columns = 0, tile = 0, lastWidth = 0, lastHeight = 0;
  int32_t Width() const { return (columns - 1) * tile + lastWidth; }
  int32_t Height() const { return (rows - 1) * tile + lastHeight; }
};

// Tiles of the picture, row by row, each encoded at `quality`.
std::vector<std::vector<uint8_t>> CutIntoJpegTiles(const Rgb& picture, const Cut& cut, int quality);

}  // namespace tilvex::bench
