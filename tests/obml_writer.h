// Pages in the saved Opera Mini layout, made from a plan of them, for the tests and the fuzz
// target. Written from the format notes on its own, sharing nothing with the reader, so that a
// page read back is a check of the reader and not of itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tilvex::test {

struct ObmlItem {
  // 'B' box, 'T' text, 'F' form field, 'L' link, 'I' image drawn, 'S' the image chunk.
  char type = 'B';
  // Absolute page coordinates; the writer makes positions relative where the version does.
  int32_t x = 0, y = 0, width = 0, height = 0;
  uint32_t color = 0xFF000000;
  // T: the text; F: the value.
  std::string text;
  // F: the id.
  std::string id;
  // I: the index into ObmlPage::images of the image drawn.
  int32_t image = 0;
};

struct ObmlPage {
  int32_t version = 16;
  int32_t width = 240, height = 320;
  std::string title = "A page";
  std::string baseUrl = "http://example.org/";
  // A leading '\0' stands for the base URL.
  std::string pageUrl = std::string(1, '\0') + "index.html";
  // Link regions of the metadata 'S' chunk; the metadata chunks are written when set.
  bool metadata = true;
  std::vector<uint8_t> linkRegions = {1, 2, 3, 4, 5};
  // The blobs of the image chunk, in order.
  std::vector<std::vector<uint8_t>> images;
  // The content chunks in order; an 'S' item places the image chunk (at the end when none does).
  std::vector<ObmlItem> items;
};

std::vector<uint8_t> WriteObmlPage(const ObmlPage& page);

// Where image k's bytes start in the written page (after its blob length).
uint64_t ObmlImageOffset(const ObmlPage& page, size_t k);

// Image streams of each kind a page may hold: a PNG and a WebP header of that size (enough for
// the reader, no decodable pixels), and a JPEG turned to start with Exif or straight with its
// tables instead of JFIF.
std::vector<uint8_t> PngHeaderOnly(uint32_t width, uint32_t height);
std::vector<uint8_t> WebpLosslessHeaderOnly(uint32_t width, uint32_t height);
std::vector<uint8_t> JpegWithoutJfif(const std::vector<uint8_t>& jfif);
std::vector<uint8_t> JpegWithExif(const std::vector<uint8_t>& jfif);

// A tiled picture drawn by one 'I' per tile at (x, y): columns widths and row heights from the
// tile sizes (the last column and row as they come), tiles given row by row as image indices.
void DrawGrid(std::vector<ObmlItem>& items, int32_t x, int32_t y, int32_t columns,
              const std::vector<int32_t>& widths, const std::vector<int32_t>& heights,
              const std::vector<int32_t>& images);

}  // namespace tilvex::test
