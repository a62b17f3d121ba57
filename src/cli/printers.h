// What tilvex-cli prints of each command's result: a text form for people and a JSON form (one
// object per page, on one line) for programs. The results are plain values; nothing here reads
// the program's state.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace tilvex {

// extract: one page's images in strip order.
struct ListedImage {
  int32_t index = 0;
  std::optional<std::string> file;  // nothing once deleted
  int32_t width = 0;
  int32_t height = 0;
  int32_t bits = 0;
};
struct ImageListing {
  std::string page;
  std::string folder;
  std::vector<ListedImage> images;
};
void PrintImageListing(std::ostream& out, const ImageListing& listing, bool json);

// assemble --columns: the grid in placement order (-1 for an empty place) and the saved picture.
struct AssembledGrid {
  int32_t columns = 0;
  std::vector<int32_t> placement;
  int32_t width = 0;
  int32_t height = 0;
  std::string output;
};
void PrintAssembledGrid(std::ostream& out, const AssembledGrid& grid, bool json);

// assemble --auto: each picture as it is saved, then the images in no picture.
struct SavedAutoPicture {
  int32_t rows = 0;
  int32_t columns = 0;
  std::vector<int32_t> placement;  // page numbers, row by row, -1 for an empty place
  int32_t width = 0;
  int32_t height = 0;
  std::string output;
  double confidence = 0;
  bool fromLayout = false;  // placed by the page's own layout rather than by the seams
};
class AutoPrinter {
 public:
  AutoPrinter(std::ostream& out, bool json) : m_out(out), m_json(json) {}
  // The text form shows each picture at once, so that a failure later leaves it shown.
  void Add(SavedAutoPicture picture);
  void Finish(const std::vector<int32_t>& unplaced);

 private:
  std::ostream& m_out;
  bool m_json;
  std::vector<SavedAutoPicture> m_pictures;
};

}  // namespace tilvex
