/*
 * Reads a list of photographs, decodes them, alters or resizes them, and cuts them into JPEG tiles
 * that can be written out as a page file. The loaders turn JPEG and PNG input into the same
 * tightly packed RGB buffer, which the later steps index directly by row, column and channel.
 * RandomView picks a window and hands it to Crop or Resample, while CutIntoJpegTiles chains Crop
 * and EncodeJpeg. The functions keep no state between calls: randomness comes from a generator or
 * seed that the caller passes in. Failures come back as an empty optional, an empty buffer or
 * false, so callers have to look at the result.
 */
#include "photo_cut.h"

#include <spng.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string_view>

namespace tilvex::bench {

namespace {

// Lets unique_ptr own the untyped TurboJPEG handle, so that each early return below releases it.
struct TjDeleter {
  void operator()(void* handle) const { tjDestroy(handle); }
};
using TjHandle = std::unique_ptr<void, TjDeleter>;

// Weights of the source pixels that cover each destination pixel along one axis.
struct Taps {
  // weights[i][k] belongs to source pixel first[i] + k, so both vectors have one entry per
  // destination pixel.
  std::vector<int32_t> first;
  std::vector<std::vector<float>> weights;
};

// Splits the window into `out` equal spans and weighs each source pixel by how much of it lies in
// the span. With start 0, length 5 and out 2 a span is 2.5 wide: the first takes pixels 0 to 2
// with weights 0.4, 0.4, 0.2, the second pixels 2 to 4 with 0.2, 0.4, 0.4. Start must not be
// negative, as only the upper end is held to the limit.
Taps AreaTaps(double start, double length, int32_t out, int32_t limit) {
  Taps taps;
  const double scale = length / out;
  for (int32_t i = 0; i < out; ++i) {
    const double lo = start + i * scale;
    const double hi = lo + scale;
    const auto a = static_cast<int32_t>(std::floor(lo));
    // Rounding can carry the last span a hair past the edge, and ceil would then name a pixel
    // beyond the source.
    const auto b = std::min(limit, static_cast<int32_t>(std::ceil(hi)));
    std::vector<float> w;
    for (int32_t k = a; k < b; ++k) {
      const double cover = std::min<double>(hi, k + 1) - std::max<double>(lo, k);
      // Dividing by the span's width makes the weights of one destination pixel add up to 1, which
      // keeps the brightness.
      w.push_back(static_cast<float>(std::max(0.0, cover) / scale));
    }
    taps.first.push_back(a);
    taps.weights.push_back(std::move(w));
  }
  return taps;
}

}  // namespace

std::string DefaultPhotoList() { return TILVEX_BENCH_DIR "/photos.txt"; }

std::optional<std::vector<PhotoEntry>> ReadPhotoList(const std::string& path, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot read " + path;
    return std::nullopt;
  }
  std::vector<PhotoEntry> list;
  std::map<std::string, std::string> setOfPath;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    // A comment may start anywhere on a line, so no field can contain a '#'.
    if (const size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream fields(line);
    PhotoEntry e;
    // Blank and comment lines are skipped, yet still counted by the loop header, so error messages
    // give the true line number.
    if (!(fields >> e.package)) continue;
    const std::string where = path + ":" + std::to_string(number) + ": ";
    if (!(fields >> e.path >> e.set >> e.kind >> e.look >> e.licence)) {
      error = where + "expected: package path set kind look licence";
      return std::nullopt;
    }
    if (e.set != "tune" && e.set != "tune2" && e.set != "held") {
      error = where + "set is tune, tune2 or held, not " + e.set;
      return std::nullopt;
    }
    if (!IsKnownLook(e.look)) {
      error = where + "unknown look " + e.look;
      return std::nullopt;
    }
    // A photo and the looks made from it must not straddle the two sets.
    const auto [it, fresh] = setOfPath.emplace(e.path, e.set);
    // emplace leaves an existing entry alone, so `it` holds the set of the path's first line and
    // later lines are held to that.
    if (!fresh && it->second != e.set) {
      error = where + e.path + " is in both sets";
      return std::nullopt;
    }
    const std::filesystem::path file(e.path);
    e.name = file.stem().string();
    // Only the later of two clashing photos is renamed: after a/sky.jpg as sky, b/sky.jpg becomes
    // b_sky, and so does a further line for b/sky.jpg with another look.
    for (const PhotoEntry& other : list) {
      if (other.name == e.name && other.path != e.path)
        e.name = file.parent_path().filename().string() + "_" + e.name;
    }
    for (const PhotoEntry& other : list) {
      if (other.Name() == e.Name() && other.path == e.path && other.look == e.look) {
        error = where + e.Name() + " is listed twice";
        return std::nullopt;
      }
    }
    list.push_back(std::move(e));
  }
  return list;
}

// These names have to match the branches of ApplyLook: one added only here would pass the list
// check and leave the picture unchanged.
bool IsKnownLook(const std::string& look) {
  for (const char* known : {"none", "fog", "haze", "dark", "night", "lowcontrast"}) {
    if (look == known) return true;
  }
  return false;
}

void ApplyLook(Rgb& picture, const std::string& look, uint32_t seed) {
  if (look == "none" || picture.pixels.empty()) return;
  std::mt19937 rng(seed);
  // Noise can push a value below 0 or above 255, so it is clamped before it is narrowed. The
  // bounds are long because lround returns long and clamp wants one type.
  auto byte = [](double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); };
  const size_t rowBytes = static_cast<size_t>(picture.width) * 3;
  if (look == "fog" || look == "haze") {
    const bool fog = look == "fog";
    const double grey[3] = {fog ? 214.0 : 196.0, fog ? 216.0 : 204.0, fog ? 218.0 : 214.0};
    for (int32_t y = 0; y < picture.height; ++y) {
      // Fog thickens toward the top (the distance, in most scenes): 0.52 at the bottom, 0.72 at
      // the top.
      const double a = fog ? 0.72 - 0.20 * y / std::max<int32_t>(1, picture.height - 1) : 0.35;
      uint8_t* row = &picture.pixels[static_cast<size_t>(y) * rowBytes];
      // A row starts on a red byte, so i % 3 is the channel. In the top row of fog a red of 100
      // becomes 0.28 * 100 + 0.72 * 214 = 182.
      for (size_t i = 0; i < rowBytes; ++i) row[i] = byte((1 - a) * row[i] + a * grey[i % 3]);
    }
  } else if (look == "dark" || look == "night") {
    const bool night = look == "night";
    const double gamma = night ? 2.6 : 2.2, light = night ? 0.2 : 0.25;
    const double tint[3] = {night ? 0.8 : 1.0, night ? 0.9 : 1.0, 1.0};
    std::normal_distribution<double> noise(0, night ? 3.0 : 2.5);
    for (size_t i = 0; i < picture.pixels.size(); ++i) {
      // Before noise, white comes out at 255 * 0.25 = 63.75 for dark; for night its red is 255 *
      // 0.2 * 0.8 = 40.8 and its blue 51.
      const double v = 255 * light * tint[i % 3] * std::pow(picture.pixels[i] / 255.0, gamma);
      picture.pixels[i] = byte(v + noise(rng));
    }
  } else if (look == "lowcontrast") {
    // One mean is taken over all three channels together, so colours are drawn toward a common
    // grey as well: with a mean of 120, 180 becomes 140 and 60 becomes 100.
    double mean = 0;
    for (uint8_t v : picture.pixels) mean += v;
    mean /= static_cast<double>(picture.pixels.size());
    for (uint8_t& v : picture.pixels) v = byte(mean + (v - mean) / 3.0);
  }
}

std::optional<Rgb> LoadJpeg(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  TjHandle tj(tjInitDecompress());
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  // The header is read first because the pixel buffer is sized from it.
  if (!tj || tjDecompressHeader3(tj.get(), data.data(), data.size(), &width, &height, &subsampling,
                                 &colorspace) != 0) {
    return std::nullopt;
  }
  Rgb image{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3)};
  // TurboJPEG also returns an error for mere warnings, such as a file cut short; the picture is
  // kept then. A pitch of 0 means rows without padding, as Rgb requires.
  if (tjDecompress2(tj.get(), data.data(), data.size(), image.pixels.data(), width, 0, height,
                    TJPF_RGB, TJFLAG_ACCURATEDCT) != 0 &&
      tjGetErrorCode(tj.get()) != TJERR_WARNING) {
    return std::nullopt;
  }
  return image;
}

std::optional<Rgb> LoadPhoto(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  constexpr uint8_t kPng[] = {0x89, 'P', 'N', 'G'};
  // The length test comes first, so the comparison cannot read past the end of a tiny file.
  if (data.size() < 8 || !std::equal(std::begin(kPng), std::end(kPng), data.begin()))
    return LoadJpeg(path);
  std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> png(spng_ctx_new(0), &spng_ctx_free);
  spng_ihdr header{};
  size_t size = 0;
  if (!png || spng_set_png_buffer(png.get(), data.data(), data.size()) != 0 ||
      spng_get_ihdr(png.get(), &header) != 0 ||
      spng_decoded_image_size(png.get(), SPNG_FMT_RGBA8, &size) != 0) {
    return std::nullopt;
  }
  const auto width = static_cast<int32_t>(header.width);
  const auto height = static_cast<int32_t>(header.height);
  std::vector<uint8_t> rgba(size);
  if (spng_decode_image(png.get(), rgba.data(), size, SPNG_FMT_RGBA8, 0) != 0) return std::nullopt;
  // A panorama's sky may be left transparent: keep the tallest band of rows that are wholly opaque.
  int32_t top = 0, rows = 0;
  // `run` counts the opaque rows that end at y. If rows 4 to 9 of ten are opaque, y = 9 gives a
  // run of 6 and a top of 9 - 6 + 1 = 4. Of two equally tall bands the upper one stays, since only
  // a longer run replaces it.
  for (int32_t y = 0, run = 0; y < height; ++y) {
    const uint8_t* row = rgba.data() + static_cast<size_t>(y) * width * 4;
    bool opaque = true;
    for (int32_t x = 0; x < width && opaque; ++x) opaque = row[x * 4 + 3] == 255;
    run = opaque ? run + 1 : 0;
    if (run > rows) {
      rows = run;
      top = y - run + 1;
    }
  }
  if (rows == 0) return std::nullopt;
  Rgb image{width, rows, std::vector<uint8_t>(static_cast<size_t>(width) * rows * 3)};
  for (size_t i = 0; i < image.pixels.size() / 3; ++i) {
    // Skips the rows above the band at four bytes a pixel, then copies three of the four to drop
    // the alpha.
    const uint8_t* from = rgba.data() + (static_cast<size_t>(top) * width + i) * 4;
    std::copy(from, from + 3, image.pixels.data() + i * 3);
  }
  return image;
}

// Gives an empty vector when encoding fails. The buffer starts out null, so TurboJPEG allocates it
// and tjFree has to release it on both paths.
std::vector<uint8_t> EncodeJpeg(const Rgb& image, int quality) {
  TjHandle tj(tjInitCompress());
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  std::vector<uint8_t> out;
  if (tj && tjCompress2(tj.get(), image.pixels.data(), image.width, 0, image.height, TJPF_RGB,
                        &buffer, &size, TJSAMP_420, quality, 0) == 0) {
    out.assign(buffer, buffer + size);
  }
  tjFree(buffer);
  return out;
}

Rgb Resample(const Rgb& source, double x0, double y0, double sourceWidth, double sourceHeight,
             int32_t width, int32_t height) {
  // Width and height must be at least 1, since back() is taken from the taps below, and the window
  // must lie inside the source.
  const Taps tx = AreaTaps(x0, sourceWidth, width, source.width);
  const Taps ty = AreaTaps(y0, sourceHeight, height, source.height);
  // Rows first into floats, then columns.
  const int32_t rowsUsed =
      ty.first.back() + static_cast<int32_t>(ty.weights.back().size()) - ty.first.front();
  // Holds just the source rows that the window touches: one starting at 10.5 and 20 high needs
  // rows 10 to 30, which is 21. Floats put off the rounding until the end.
  std::vector<float> across(static_cast<size_t>(rowsUsed) * width * 3, 0.0f);
  for (int32_t r = 0; r < rowsUsed; ++r) {
    const uint8_t* in =
        &source.pixels[(static_cast<size_t>(ty.first.front() + r) * source.width) * 3];
    float* out = &across[static_cast<size_t>(r) * width * 3];
    for (int32_t x = 0; x < width; ++x) {
      const auto& w = tx.weights[static_cast<size_t>(x)];
      for (size_t k = 0; k < w.size(); ++k) {
        const uint8_t* p =
            in +
            static_cast<size_t>(tx.first[static_cast<size_t>(x)] + static_cast<int32_t>(k)) * 3;
        for (int c = 0; c < 3; ++c) out[x * 3 + c] += w[k] * p[c];
      }
    }
  }
  Rgb image{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3)};
  for (int32_t y = 0; y < height; ++y) {
    const auto& w = ty.weights[static_cast<size_t>(y)];
    for (int32_t x = 0; x < width * 3; ++x) {
      float v = 0;
      for (size_t k = 0; k < w.size(); ++k) {
        // `across` starts at the first row used, so that row's number is subtracted from the
        // source row.
        const int32_t r =
            ty.first[static_cast<size_t>(y)] - ty.first.front() + static_cast<int32_t>(k);
        v += w[k] * across[static_cast<size_t>(r) * width * 3 + static_cast<size_t>(x)];
      }
      image.pixels[static_cast<size_t>(y) * width * 3 + static_cast<size_t>(x)] =
          static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
    }
  }
  return image;
}

std::optional<Rgb> RandomView(const Rgb& photo, int32_t width, int32_t height, std::mt19937& rng) {
  if (photo.width < width || photo.height < height) return std::nullopt;
  // Source pixels per picture pixel: from 1 (a crop at full resolution) to covering the photo.
  const double most = std::min(static_cast<double>(photo.width) / width,
                               static_cast<double>(photo.height) / height);
  // Drawing the logarithm evenly favours no range of scales: when at most 4 is possible, half the
  // draws fall below 2. The size check above keeps the logarithm from being negative. The three
  // draws stand in separate statements, which fixes their order and so the view that a given
  // generator state yields.
  const double scale = std::exp(std::uniform_real_distribution<double>(0, std::log(most))(rng));
  const double sw = width * scale, sh = height * scale;
  const double x0 = std::uniform_real_distribution<double>(0, photo.width - sw)(rng);
  const double y0 = std::uniform_real_distribution<double>(0, photo.height - sh)(rng);
  // So close to full resolution, a crop at whole pixels keeps the photo's own values, where
  // resampling at a fractional offset would blend neighbours.
  if (scale < 1.0001) {
    return Crop(photo, static_cast<int32_t>(x0), static_cast<int32_t>(y0), width, height);
  }
  return Resample(photo, x0, y0, sw, sh, width, height);
}

// Does no bounds check: the window must lie wholly inside the image.
Rgb Crop(const Rgb& image, int32_t x, int32_t y, int32_t width, int32_t height) {
  Rgb out{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3)};
  for (int32_t r = 0; r < height; ++r) {
    std::copy_n(&image.pixels[(static_cast<size_t>(y + r) * image.width + x) * 3],
                static_cast<size_t>(width) * 3, &out.pixels[static_cast<size_t>(r) * width * 3]);
  }
  return out;
}

std::vector<std::vector<uint8_t>> CutIntoJpegTiles(const Rgb& picture, const Cut& cut,
                                                   int quality) {
  std::vector<std::vector<uint8_t>> tiles;
  for (int32_t r = 0; r < cut.rows; ++r) {
    for (int32_t c = 0; c < cut.columns; ++c) {
      // Only the last column and row have their own size, so a tile's offset is always a multiple
      // of the regular one. Four columns of 64 with a last width of 40 start at 0, 64, 128 and
      // 192.
      const int32_t w = c + 1 == cut.columns ? cut.lastWidth : cut.tileWidth;
      const int32_t h = r + 1 == cut.rows ? cut.lastHeight : cut.tileHeight;
      // A tile that fails to encode still takes its slot as an empty vector, which keeps the index
      // at r * columns + c.
      tiles.push_back(
          EncodeJpeg(Crop(picture, c * cut.tileWidth, r * cut.tileHeight, w, h), quality));
    }
  }
  return tiles;
}

bool WritePageFile(const std::string& path, const std::vector<std::vector<uint8_t>>& images) {
  constexpr char kMarker[] = {'\xFF', '\xD8', '\xFF', '\xE0'};
  // The length is given because the array has no terminating zero.
  const std::string_view marker(kMarker, 4);
  std::ofstream out(path, std::ios::binary);
  out << "<html><body>";
  for (const std::vector<uint8_t>& image : images) {
    const std::string_view bytes(reinterpret_cast<const char*>(image.data()), image.size());
    // A second marker inside an image would split it and shift every later number.
    if (bytes.find(marker, 1) != std::string_view::npos) return false;
    if (!bytes.starts_with(marker)) out << marker;
    out << bytes << "<br>";
  }
  out << "</body></html>";
  return static_cast<bool>(out);
}

std::vector<std::vector<uint8_t>> ReadPuzzleImages(const std::string& dir) {
  std::vector<std::vector<uint8_t>> images;
  for (int k = 0;; ++k) {
    char file[16];
    // Three digits are a minimum, so image 1000 is looked up as 1000.jpg.
    std::snprintf(file, sizeof file, "%03d.jpg", k);
    std::ifstream in(std::filesystem::path(dir) / file, std::ios::binary);
    if (!in) break;
    images.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return images;
}

}  // namespace tilvex::bench
