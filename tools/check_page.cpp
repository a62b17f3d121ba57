// tilvex-check-page: checks what tilvex-cli made of a page against answers worked out apart from
// it, for the stress run. The page is cut by the plain definition and every segment decoded by a
// decompressor of its own (oracles/oracles.h).
//
//   tilvex-check-page extract PAGE LISTING.json
//     every segment listed in page order, each at the size its segment decodes to (an empty
//     image only where the segment is refused), each file still there holding its segment's bytes
//   tilvex-check-page assemble PAGE RESULT.json PICTURE.png
//     the picture is the placed segments and nothing else: each grid place shows one segment's
//     pixels, the first row left to right from (0, 0), each later place under the one above it;
//     what no place covers is black, and the picture is as large as the places together
//   tilvex-check-page auto PAGE RESULT.json
//     the result of assemble --auto --json keeps the rules of cut pictures (oracles/auto_rules.h):
//     every segment in exactly one picture or unplaced, each picture a full grid whose columns
//     share a width and rows a height (only the last column narrower, the last row lower), and
//     each saved picture (PNG) the placed segments' pixels side by side
//
// Exit status 0 when everything holds, 1 with one line on standard error when not, 2 for bad
// arguments.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "oracles/auto_rules.h"
#include "oracles/oracles.h"
#include "oracles/picture_readers.h"

namespace {

using tilvex::oracle::Bytes;
using tilvex::oracle::Picture;

struct Failure {
  std::string what;
};

Bytes ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Failure{"cannot read " + path};
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

nlohmann::json ReadJson(const std::string& path) {
  const Bytes text = ReadAll(path);
  nlohmann::json value = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (value.is_discarded()) throw Failure{path + " is not JSON"};
  return value;
}

std::vector<tilvex::oracle::Decoded> DecodeAll(const std::vector<Bytes>& segments) {
  std::vector<tilvex::oracle::Decoded> decoded;
  for (const Bytes& segment : segments) decoded.push_back(tilvex::oracle::FreshDecode(segment));
  return decoded;
}

void CheckListing(const std::string& page, const std::string& listingPath) {
  const std::vector<Bytes> segments = tilvex::oracle::ReferenceSegments(ReadAll(page));
  const std::vector<tilvex::oracle::Decoded> decoded = DecodeAll(segments);
  const nlohmann::json images = ReadJson(listingPath).at("images");
  if (images.size() != segments.size()) {
    throw Failure{std::to_string(images.size()) + " images listed for " +
                  std::to_string(segments.size()) + " segments"};
  }
  for (size_t k = 0; k < segments.size(); ++k) {
    const nlohmann::json& image = images[k];
    const std::string at = "image " + std::to_string(k) + ": ";
    if (image.at("index") != k) throw Failure{at + "listed out of order"};
    const int width = image.at("width"), height = image.at("height"), bits = image.at("bits");
    if (const auto& picture = decoded[k].picture) {
      if (width == 0 && height == 0) throw Failure{at + "empty, but its segment decodes"};
      if (width != picture->width || height != picture->height || bits != 24) {
        throw Failure{at + "listed " + std::to_string(width) + "x" + std::to_string(height) +
                      ", its segment decodes to " + std::to_string(picture->width) + "x" +
                      std::to_string(picture->height)};
      }
    } else if (width != 0 || height != 0) {
      throw Failure{at + "has a picture, but its segment is refused (" + decoded[k].refusal + ")"};
    }
    if (image.at("file").is_string() && ReadAll(image.at("file")) != segments[k]) {
      throw Failure{at + "its file differs from the segment"};
    }
  }
}

struct Place {
  int left = 0, top = 0, width = 0, height = 0;
};

// Finds, place by place, an unused segment whose pixels the picture shows there.
class Matcher {
 public:
  Matcher(const Picture& picture, const std::vector<tilvex::oracle::Decoded>& decoded,
          std::vector<int> placement, int columns)
      : m_picture(picture),
        m_decoded(decoded),
        m_placement(std::move(placement)),
        m_columns(columns),
        m_used(decoded.size(), false),
        m_places(m_placement.size()),
        m_kind(decoded.size()) {
    // Segments that decode alike (or are all refused) are interchangeable: only the first unused
    // one of a kind is tried, so a mismatch is not retried in every order.
    for (size_t s = 0; s < decoded.size(); ++s) {
      m_kind[s] = s;
      for (size_t t = 0; t < s; ++t) {
        if (decoded[t].picture == decoded[s].picture) {
          m_kind[s] = m_kind[t];
          break;
        }
      }
    }
  }

  bool Match(size_t n) {
    if (n == m_placement.size()) return Covers();
    if (m_placement[n] < 0) {
      // Nothing is placed under a place left empty, so it needs no rectangle.
      m_places[n] = {};
      return Match(n + 1);
    }
    const bool firstRow = n < static_cast<size_t>(m_columns);
    Place at;
    if (firstRow) {
      at.left = n == 0 ? 0 : m_places[n - 1].left + m_places[n - 1].width;
    } else {
      const size_t above = n - static_cast<size_t>(m_columns);
      if (m_placement[above] < 0) return false;
      at.left = m_places[above].left;
      at.top = m_places[above].top + m_places[above].height;
    }
    std::vector<bool> tried(m_decoded.size(), false);
    for (size_t s = 0; s < m_decoded.size(); ++s) {
      if (m_used[s] || tried[m_kind[s]]) continue;
      tried[m_kind[s]] = true;
      const auto& picture = m_decoded[s].picture;
      // An image that did not decode can stand in the first row only, taking no room.
      if (!picture && !firstRow) continue;
      at.width = picture ? picture->width : 0;
      at.height = picture ? picture->height : 0;
      if (picture && !Shows(*picture, at)) continue;
      m_used[s] = true;
      m_places[n] = at;
      if (Match(n + 1)) return true;
      m_used[s] = false;
    }
    return false;
  }

 private:
  bool Shows(const Picture& tile, const Place& at) const {
    if (at.left + at.width > m_picture.width || at.top + at.height > m_picture.height) return false;
    for (int y = 0; y < tile.height; ++y) {
      if (!std::equal(tile.Pixel(0, y), tile.Pixel(0, y) + 3 * tile.width,
                      m_picture.Pixel(at.left, at.top + y))) {
        return false;
      }
    }
    return true;
  }

  // The places together span the picture exactly, and the rest of it is black.
  bool Covers() const {
    int right = 0, bottom = 0;
    std::vector<bool> covered(static_cast<size_t>(m_picture.width) * m_picture.height, false);
    for (const Place& p : m_places) {
      if (p.width == 0 || p.height == 0) continue;
      right = std::max(right, p.left + p.width);
      bottom = std::max(bottom, p.top + p.height);
      for (int y = p.top; y < p.top + p.height; ++y) {
        for (int x = p.left; x < p.left + p.width; ++x) {
          covered[static_cast<size_t>(y) * m_picture.width + x] = true;
        }
      }
    }
    if (right != m_picture.width || bottom != m_picture.height) return false;
    for (int y = 0; y < m_picture.height; ++y) {
      for (int x = 0; x < m_picture.width; ++x) {
        const uint8_t* p = m_picture.Pixel(x, y);
        if (!covered[static_cast<size_t>(y) * m_picture.width + x] && (p[0] | p[1] | p[2]) != 0) {
          return false;
        }
      }
    }
    return true;
  }

  const Picture& m_picture;
  const std::vector<tilvex::oracle::Decoded>& m_decoded;
  const std::vector<int> m_placement;
  const int m_columns;
  std::vector<bool> m_used;
  std::vector<Place> m_places;
  std::vector<size_t> m_kind;
};

void CheckPicture(const std::string& page, const std::string& resultPath,
                  const std::string& picturePath) {
  const std::vector<tilvex::oracle::Decoded> decoded =
      DecodeAll(tilvex::oracle::ReferenceSegments(ReadAll(page)));
  const nlohmann::json result = ReadJson(resultPath);
  const int columns = result.at("columns");
  const std::vector<int> placement = result.at("placement");
  if (columns < 1 || placement.size() % static_cast<size_t>(columns) != 0) {
    throw Failure{"the placement is not whole rows of " + std::to_string(columns)};
  }
  const auto read = tilvex::oracle::ReadPng(ReadAll(picturePath));
  if (!read) throw Failure{picturePath + " does not read as PNG"};
  const Picture& picture = read->picture;
  if (picture.width != result.at("width") || picture.height != result.at("height")) {
    throw Failure{"the saved picture is not the size reported"};
  }
  Matcher matcher(picture, decoded, placement, columns);
  if (!matcher.Match(0)) {
    throw Failure{"the picture is not the placed segments' pixels over black"};
  }
}

void CheckAuto(const std::string& page, const std::string& resultPath) {
  const std::vector<tilvex::oracle::Decoded> decoded =
      DecodeAll(tilvex::oracle::ReferenceSegments(ReadAll(page)));
  std::vector<tilvex::oracle::ImageSize> sizes;
  std::vector<std::optional<Picture>> tiles;
  for (const auto& d : decoded) {
    sizes.push_back(d.picture ? tilvex::oracle::ImageSize{d.picture->width, d.picture->height}
                              : tilvex::oracle::ImageSize{});
    tiles.push_back(d.picture);
  }
  const nlohmann::json result = ReadJson(resultPath);
  std::vector<tilvex::oracle::FoundPicture> found;
  std::vector<std::string> outputs;
  for (const nlohmann::json& p : result.at("pictures")) {
    found.push_back(
        {p.at("rows"), p.at("columns"), p.at("placement"), p.at("width"), p.at("height")});
    outputs.push_back(p.at("output"));
  }
  const std::vector<int> unplaced = result.at("unplaced");
  if (const std::string bad = tilvex::oracle::AutoResultDifference(sizes, found, unplaced);
      !bad.empty()) {
    throw Failure{bad};
  }
  for (size_t p = 0; p < found.size(); ++p) {
    const auto read = tilvex::oracle::ReadPng(ReadAll(outputs[p]));
    if (!read) throw Failure{outputs[p] + " does not read as PNG"};
    if (read->picture != tilvex::oracle::ComposeFound(tiles, found[p])) {
      throw Failure{"picture " + std::to_string(p + 1) +
                    ": the saved picture is not its segments' pixels side by side"};
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (args.size() == 3 && args[0] == "extract") {
      CheckListing(args[1], args[2]);
    } else if (args.size() == 4 && args[0] == "assemble") {
      CheckPicture(args[1], args[2], args[3]);
    } else if (args.size() == 3 && args[0] == "auto") {
      CheckAuto(args[1], args[2]);
    } else {
      std::cerr << "usage: tilvex-check-page extract PAGE LISTING.json\n"
                   "       tilvex-check-page assemble PAGE RESULT.json PICTURE.png\n"
                   "       tilvex-check-page auto PAGE RESULT.json\n";
      return 2;
    }
  } catch (const Failure& failure) {
    std::cerr << "tilvex-check-page: " << failure.what << '\n';
    return 1;
  } catch (const nlohmann::json::exception& e) {
    std::cerr << "tilvex-check-page: unexpected JSON: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
