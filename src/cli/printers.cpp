/*
 * Writes command results to a stream, as text or as one line of JSON. An image listing or an
 * assembled grid is written in one call. Automatic pictures go through an AutoPrinter, which
 * prints text at each Add but holds JSON back until Finish, since the pictures share one object
 * with the unplaced images. Finish therefore has to follow the last Add.
 */
#include "cli/printers.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "view/status_text.h"

namespace tilvex {

namespace {

// An indent of -1 keeps the whole value on one line, which the newline then ends.
void PrintJson(std::ostream& out, const nlohmann::json& value) {
  // Paths need not be UTF-8; show such bytes as U+FFFD rather than fail.
  out << value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
}

// The places row by row, "-" for an empty one.
void PrintGrid(std::ostream& out, const std::vector<int32_t>& placement, int32_t columns) {
  for (size_t n = 0; n < placement.size(); ++n) {
    // With 3 columns, places 2 and 5 end a row, so {0, 1, 2, 3, -1, 4} prints "0 1 2" and "3 - 4".
    // As a divisor, columns must not be 0 when there are places.
    out << (placement[n] < 0 ? std::string("-") : std::to_string(placement[n]))
        << ((n + 1) % static_cast<size_t>(columns) == 0 ? '\n' : ' ');
  }
}

nlohmann::json AutoPictureJson(const SavedAutoPicture& picture) {
  return {{"rows", picture.rows},
          {"columns", picture.columns},
          {"placement", picture.placement},
          {"width", picture.width},
          {"height", picture.height},
          {"output", picture.output},
          {"confidence", picture.confidence},
          {"source", picture.fromLayout ? "layout" : "seams"}};
}

void PrintAutoPictureText(std::ostream& out, int32_t number, const SavedAutoPicture& picture) {
  // snprintf cuts the text to this size rather than write past it; 0.914 shows as "0.91", while
  // JSON gets the unrounded number.
  char confidence[16];
  std::snprintf(confidence, sizeof confidence, "%.2f", picture.confidence);
  out << "picture " << number << ": " << GridSizeText(picture.rows, picture.columns) << ", "
      << picture.width << 'x' << picture.height << ", " << picture.output << ", confidence "
      << confidence << (picture.fromLayout ? ", from the page's layout" : "") << '\n';
  PrintGrid(out, picture.placement, picture.columns);
}

}  // namespace

void PrintImageListing(std::ostream& out, const ImageListing& listing, bool json) {
  if (json) {
    // Starting from array() makes a page without images give [] and not null.
    nlohmann::json images = nlohmann::json::array();
    for (const ListedImage& image : listing.images) {
      images.push_back({{"index", image.index},
                        {"file", image.file ? nlohmann::json(*image.file) : nlohmann::json()},
                        {"width", image.width},
                        {"height", image.height},
                        {"bits", image.bits}});
    }
    PrintJson(out, {{"page", listing.page}, {"folder", listing.folder}, {"images", images}});
    return;
  }
  for (const ListedImage& image : listing.images) {
    out << image.index << ' ' << image.width << 'x' << image.height << ' ' << image.bits << "bpp "
        << image.file.value_or("(deleted)") << '\n';
  }
  out << listing.images.size() << " images\n";
}

void PrintAssembledGrid(std::ostream& out, const AssembledGrid& grid, bool json) {
  if (json) {
    PrintJson(out, {{"columns", grid.columns},
                    {"placement", grid.placement},
                    {"width", grid.width},
                    {"height", grid.height},
                    {"output", grid.output}});
    return;
  }
  PrintGrid(out, grid.placement, grid.columns);
  out << grid.width << 'x' << grid.height << ' ' << grid.output << '\n';
}

void AutoPrinter::Add(SavedAutoPicture picture) {
  // The size is read before the picture is stored, so the first one is number 1. Printing must
  // also come before the move below.
  if (!m_json) PrintAutoPictureText(m_out, static_cast<int32_t>(m_pictures.size()) + 1, picture);
  m_pictures.push_back(std::move(picture));
}

void AutoPrinter::Finish(const std::vector<int32_t>& unplaced) {
  if (m_json) {
    nlohmann::json pictures = nlohmann::json::array();
    for (const SavedAutoPicture& picture : m_pictures) pictures.push_back(AutoPictureJson(picture));
    PrintJson(m_out, {{"pictures", pictures}, {"unplaced", unplaced}});
  } else if (!unplaced.empty()) {
    m_out << "unplaced:";
    for (int32_t k : unplaced) m_out << ' ' << k;
    m_out << '\n';
  }
}

}  // namespace tilvex
