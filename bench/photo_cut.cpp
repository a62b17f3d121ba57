#include "photo_cut.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>

namespace tilvex::bench {

namespace {

struct TjDeleter {
  void operator()(void* handle) const { tjDestroy(handle); }
};
using TjHandle = std::unique_ptr<void, TjDeleter>;

// Weights of the source pixels that cover each destination pixel along one axis.
struct Taps {
  std::vector<int32_t> first;
  std::vector<std::vector<float>> weights;
};

Taps AreaTaps(double start, double length, int32_t out, int32_t limit) {
  Taps taps;
  const double scale = length / out;
  for (int32_t i = 0; i < out; ++i) {
    const double lo = start + i * scale;
    const double hi = lo + scale;
    const auto a = static_cast<int32_t>(std::floor(lo));
    const auto b = std::min(limit, static_cast<int32_t>(std::ceil(hi)));
    std::vector<float> w;
    for (int32_t k = a; k < b; ++k) {
      const double cover = std::min<double>(hi, k + 1) - std::max<double>(lo, k);
      w.push_back(static_cast<float>(std::max(0.0, cover) / scale));
    }
    taps.first.push_back(a);
    taps.weights.push_back(std::move(w));
  }
  return taps;
}

}  // namespace

const std::vector<std::string>& CorpusPhotos() {
  static const std::vector<std::string> photos = [] {
    std::vector<std::string> list;
    for (const char* name :
         {"Bridge_by_Sander_Klootwijk", "Dragonfly_by_Bolly", "Kleiber_by_Lukas_Baubkus",
          "Picture_0B_by_freespace", "Picture_1A_by_freespace", "Wine_by_Jakkub_Mede",
          "aitzgorri_by_Aitzol_Berasategi", "free_by_Peter_Nerlich", "friends_by_Aitzol_Berasategi",
          "greentock_by_Peter_Nerlich", "life_by_Aitzol_Berasategi",
          "picosdeeuropa_by_Aitzol_Berasategi", "seeding_by_Clements_Engelhardt",
          "sunset_by_Aitzol_Berasategi"}) {
      list.push_back(std::string("/usr/share/backgrounds/") + name + ".jpg");
    }
    for (const char* name :
         {"Aqua", "Blinds", "Dune", "FreshFlower", "Garden", "GreenMeadow", "LadyBird", "RainDrops",
          "Storm", "TwoWings", "Wood", "YellowFlower"}) {
      list.push_back(std::string("/usr/share/backgrounds/mate/nature/") + name + ".jpg");
    }
    return list;
  }();
  return photos;
}

std::optional<Rgb> LoadJpeg(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  TjHandle tj(tjInitDecompress());
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  if (!tj || tjDecompressHeader3(tj.get(), data.data(), data.size(), &width, &height, &subsampling,
                                 &colorspace) != 0) {
    return std::nullopt;
  }
  Rgb image{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3)};
  if (tjDecompress2(tj.get(), data.data(), data.size(), image.pixels.data(), width, 0, height,
                    TJPF_RGB, TJFLAG_ACCURATEDCT) != 0 &&
      tjGetErrorCode(tj.get()) != TJERR_WARNING) {
    return std::nullopt;
  }
  return image;
}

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
  const Taps tx = AreaTaps(x0, sourceWidth, width, source.width);
  const Taps ty = AreaTaps(y0, sourceHeight, height, source.height);
  // Rows first into floats, then columns.
  const int32_t rowsUsed =
      ty.first.back() + static_cast<int32_t>(ty.weights.back().size()) - ty.first.front();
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
  const double scale = std::exp(std::uniform_real_distribution<double>(0, std::log(most))(rng));
  const double sw = width * scale, sh = height * scale;
  const double x0 = std::uniform_real_distribution<double>(0, photo.width - sw)(rng);
  const double y0 = std::uniform_real_distribution<double>(0, photo.height - sh)(rng);
  if (scale < 1.0001) {
    return Crop(photo, static_cast<int32_t>(x0), static_cast<int32_t>(y0), width, height);
  }
  return Resample(photo, x0, y0, sw, sh, width, height);
}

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
      const int32_t w = c + 1 == cut.columns ? cut.lastWidth : cut.tile;
      const int32_t h = r + 1 == cut.rows ? cut.lastHeight : cut.tile;
      tiles.push_back(EncodeJpeg(Crop(picture, c * cut.tile, r * cut.tile, w, h), quality));
    }
  }
  return tiles;
}

}  // namespace tilvex::bench
