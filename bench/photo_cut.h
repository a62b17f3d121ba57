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

// One photograph of the corpus, as listed in bench/photos.txt: read from where its Debian package
// installs it, optionally changed by a look (fog, dark, ...) where real photos of a kind are
// lacking. A look is part of the photo: a looked photo is in the set of the photo it comes from.
struct PhotoEntry {
  std::string package, path, set, kind, look, licence;
  // The file's base name, or folder_base when another photo of the list has that base name.
  std::string name;
  // The name with "+look" when it has one: the name in truth files.
  std::string Name() const { return look == "none" ? name : name + "+" + look; }
};

// The photo list (bench/photos.txt by default); on a malformed line, nothing and a reason.
std::optional<std::vector<PhotoEntry>> ReadPhotoList(const std::string& path, std::string& error);
// Where bench/photos.txt is in the source tree this was built from.
std::string DefaultPhotoList();

// Looks that stand in for photos of a kind the packages lack; each a fixed function of the pixels
// and `seed` (only "dark" and "night" use it, for sensor noise):
//   none       unchanged
//   fog        mixed 62 % with a light grey, toward the top more, as in fog over a scene
//   haze       mixed 35 % with a pale blue-grey
//   dark       a dim interior: gamma 2.2 then a quarter of the light, plus noise (sigma 2.5)
//   night      darker still (gamma 2.6, a fifth of the light), blue-shifted, noise (sigma 3)
//   lowcontrast  pulled to the picture's mean, a third of the contrast kept
bool IsKnownLook(const std::string& look);
void ApplyLook(Rgb& picture, const std::string& look, uint32_t seed);

std::optional<Rgb> LoadJpeg(const std::string& path);
// A JPEG or PNG photo (by its first bytes); of a PNG with transparent parts only its tallest band
// of wholly opaque rows.
std::optional<Rgb> LoadPhoto(const std::string& path);
std::vector<uint8_t> EncodeJpeg(const Rgb& image, int quality);

// Area-averaged downscale (or plain copy) of a window of `source` to width x height.
Rgb Resample(const Rgb& source, double x0, double y0, double sourceWidth, double sourceHeight,
             int32_t width, int32_t height);

// A window of the photo of width x height, downscaled by a random factor between covering the
// photo and none at all, at a random place. Nothing when the photo is smaller than the window.
std::optional<Rgb> RandomView(const Rgb& photo, int32_t width, int32_t height, std::mt19937& rng);

Rgb Crop(const Rgb& image, int32_t x, int32_t y, int32_t width, int32_t height);

// Tile sizes of a picture cut into rows x columns tiles of tileWidth x tileHeight pixels whose last
// column is `lastWidth` wide and last row `lastHeight` high.
struct Cut {
  int32_t rows = 0, columns = 0, tileWidth = 0, tileHeight = 0, lastWidth = 0, lastHeight = 0;
  int32_t Width() const { return (columns - 1) * tileWidth + lastWidth; }
  int32_t Height() const { return (rows - 1) * tileHeight + lastHeight; }
};

// Tiles of the picture, row by row, each encoded at `quality`.
std::vector<std::vector<uint8_t>> CutIntoJpegTiles(const Rgb& picture, const Cut& cut, int quality);

// The images as one page file: each a segment, in page order, in page-like markup; an image that
// is no JFIF stream gets the segment marker in front, so that it is still one segment (one that
// does not decode). False when an image holds the marker inside (it would split) or on a write
// error.
bool WritePageFile(const std::string& path, const std::vector<std::vector<uint8_t>>& images);
// The images of a corpus puzzle's folder (000.jpg, 001.jpg, ... up to the first missing one).
std::vector<std::vector<uint8_t>> ReadPuzzleImages(const std::string& dir);

}  // namespace tilvex::bench
