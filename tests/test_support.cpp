/*
 * Makes the inputs that the tests run on and answers for the user in dialogs. The dialog overrides
 * log what they were asked and then return an answer that the test set beforehand. Pictures come
 * from formulas or are cut from larger ones, Encode turns them into JPEG streams, and the page
 * builder strings such streams together while decoding each one again, so that its expected images
 * carry the same compression loss as its bytes. Failures in making a fixture mostly surface as
 * exceptions, which stop the test.
 */
#include "test_support.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "imaging/jpeg_codec.h"
#include "platform/fs.h"

namespace tilvex::test {

std::optional<FileChoice> FakeHost::AskOpenFile(std::string_view filter) {
  // The filter is logged before the check for a cancel, so a cancelled dialog leaves its record
  // too.
  openFilters.emplace_back(filter);
  if (!openPath) return std::nullopt;
  return FileChoiceFromPath(*openPath);
}

bool FakeHost::AskYesNo(std::string_view text, std::string_view caption) {
  questions.push_back(std::string(caption) + ": " + std::string(text));
  return yesNoAnswer;
}

std::optional<std::string> FakeHost::AskSaveFile(std::string_view filter,
                                                 std::string_view initialName,
                                                 std::string_view defaultExtension) {
  saveDialogs.push_back(std::string(filter) + "|" + std::string(initialName) + "|" +
                        std::string(defaultExtension));
  return savePath;
}

std::optional<std::string> FakeHost::AskColumns(std::string_view prompt,
                                                const std::vector<std::string>& choices) {
  columnsPrompts.emplace_back(prompt);
  columnsChoices = choices;
  return columnsAnswer;
}

TempDir::TempDir() {
  // mkdtemp overwrites the six X characters in place, so the pattern must be a writable string;
  // afterwards it holds the real folder name.
  std::string pattern = (std::filesystem::temp_directory_path() / "tilvex-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  m_path = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // A folder without its owner's permissions can't be listed or emptied, so they are added back
  // first. Both calls report through ec, because an exception leaving a destructor would end the
  // program.
  std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(m_path, ec);
}

TileImage MakePicture(int32_t width, int32_t height, int seed) {
  TileImage image;
  if (!image.Create(width, height, 24)) throw std::runtime_error("Create failed");
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      uint8_t* p = image.PixelAddress(x, y);
      // The casts wrap modulo 256: x = 250 with seed 10 gives 4.
      p[0] = static_cast<uint8_t>(x + seed);
      p[1] = static_cast<uint8_t>(y + 2 * seed);
      p[2] = static_cast<uint8_t>(x ^ y);
    }
  }
  return image;
}

TileImage DetailedPicture(int32_t width, int32_t height) {
  TileImage image;
  image.Create(width, height, 24);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      uint8_t* p = image.PixelAddress(x, y);
      // The sine stays within -1 to 1, so each channel lies between 0.5 and 254.5 and the cast
      // can't wrap.
      p[0] = static_cast<uint8_t>(127.5 + 127 * std::sin(x / 11.0 + y / 23.0));
      p[1] = static_cast<uint8_t>(127.5 + 127 * std::sin(y / 13.0 - x / 29.0 + 1));
      p[2] = static_cast<uint8_t>(127.5 + 127 * std::sin((x + y) / 17.0 + std::sin(y / 31.0) * 3));
    }
  }
  return image;
}

TileImage Cut(const TileImage& picture, int32_t left, int32_t top, int32_t width, int32_t height) {
  TileImage tile;
  tile.Create(width, height, 24);
  for (int32_t y = 0; y < height; ++y) {
    // Copies one row's pixels without its padding. The rectangle must lie inside the picture,
    // since nothing here clips it, and three bytes per pixel holds for 24 bits only.
    std::memcpy(tile.RowAddress(y), picture.PixelAddress(left, top + y),
                static_cast<size_t>(width) * 3);
  }
  return tile;
}

namespace {

std::vector<uint8_t> Encode(const TileImage& picture, int subsampling, int quality) {
  tjhandle tj = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // With out null, TurboJPEG allocates the stream itself, hence tjFree below. Bits() starts at the
  // bottom row, and without TJFLAG_BOTTOMUP the picture would be encoded upside down.
  const int rc =
      tjCompress2(tj, picture.Bits(), picture.Width(), picture.Stride(), picture.Height(), TJPF_BGR,
                  &out, &size, subsampling, quality, TJFLAG_BOTTOMUP);
  std::vector<uint8_t> bytes;
  if (rc == 0) bytes.assign(out, out + size);
  tjFree(out);
  tjDestroy(tj);
  // Thrown only after the buffer and the handle have been released.
  if (rc != 0) throw std::runtime_error("tjCompress2 failed");
  return bytes;
}

}  // namespace

std::vector<uint8_t> EncodeJpeg(int32_t width, int32_t height, int seed, int quality, bool grey) {
  return Encode(MakePicture(width, height, seed), grey ? TJSAMP_GRAY : TJSAMP_444, quality);
}

std::vector<uint8_t> EncodeJpeg(const TileImage& picture, int quality) {
  return Encode(picture, TJSAMP_444, quality);
}

size_t FindJpegSegment(const std::vector<uint8_t>& jpeg, uint8_t marker) {
  // Skips the two-byte start marker, which has no length.
  size_t pos = 2;
  while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF) {
    if (jpeg[pos + 1] == marker) return pos;
    // The big-endian length counts its own two bytes but not the marker. With length bytes 00 10,
    // a segment at 2 is followed by one at 2 + 2 + 16 = 20.
    pos += 2 + (size_t{jpeg[pos + 2]} << 8 | jpeg[pos + 3]);
  }
  return std::string::npos;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  // A file that can't be opened reads as an empty vector, just like an empty file.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::vector<uint8_t> BrokenJpegHeader() {
  std::vector<uint8_t> bytes = EncodeJpeg(16, 16);
  // Cuts right before the start-of-scan marker, so the tables and the frame header stay.
  bytes.resize(FindJpegSegment(bytes, 0xDA));
  const std::string_view text = "<p>not a picture</p>";
  bytes.insert(bytes.end(), text.begin(), text.end());
  return bytes;
}

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

TiledPage TwoPicturesAndAStray(const std::string& fixtureDir) {
  struct Source {
    const char* file;
    int32_t tile;
    uint32_t seed;
  };
  const Source sources[] = {{"picos_crop.jpg", 32, 5}, {"aitzgorri_crop.jpg", 40, 3}};
  TiledPage page;
  // Each picture's tiles by place, shuffled; then dealt out in turn.
  std::vector<std::vector<std::pair<int32_t, TileImage>>> decks;
  for (const Source& source : sources) {
    TileImage photo;
    if (!photo.LoadFromFile(fixtureDir + "/" + source.file))
      throw std::runtime_error(std::string("cannot read the fixture ") + source.file);
    TiledPage::Picture picture;
    // Rounds up, so a partial tile counts: 150 pixels in tiles of 40 give 189 / 40 = 4 columns.
    picture.columns = (photo.Width() + source.tile - 1) / source.tile;
    picture.rows = (photo.Height() + source.tile - 1) / source.tile;
    picture.width = photo.Width();
    picture.height = photo.Height();
    // The -1 marks a place not yet dealt; the dealing loop below overwrites every one.
    picture.placement.assign(static_cast<size_t>(picture.rows * picture.columns), -1);
    page.pictures.push_back(std::move(picture));
    std::vector<std::pair<int32_t, TileImage>> deck;
    for (int32_t place = 0; place < page.pictures.back().rows * page.pictures.back().columns;
         ++place) {
      // Place 6 of 4 columns with tiles of 40 is column 2, row 1, so it starts at (80, 40).
      const int32_t x = place % page.pictures.back().columns * source.tile;
      const int32_t y = place / page.pictures.back().columns * source.tile;
      deck.emplace_back(place, Cut(photo, x, y, std::min(source.tile, photo.Width() - x),
                                   std::min(source.tile, photo.Height() - y)));
    }
    // The fixed seed gives the same order on each run.
    std::shuffle(deck.begin(), deck.end(), std::mt19937(source.seed));
    decks.push_back(std::move(deck));
  }
  TileImage seeding;
  if (!seeding.LoadFromFile(fixtureDir + "/seeding_crop.jpg"))
    throw std::runtime_error("cannot read the fixture seeding_crop.jpg");

  page.bytes = {'<', 'p', '>'};
  // Appends to the bytes and the images together and returns the new image's page number, so
  // numbers follow stream order.
  auto add = [&page](const TileImage& image) {
    const std::vector<uint8_t> jpeg = EncodeJpeg(image, 95);
    page.bytes.insert(page.bytes.end(), jpeg.begin(), jpeg.end());
    TileImage decoded;
    DecodeJpeg(jpeg, decoded);
    page.images.push_back(std::move(decoded));
    return static_cast<int32_t>(page.images.size()) - 1;
  };
  // Deals one tile per deck in each round until the longer deck runs out. The stray goes in ahead
  // of round 3, after three rounds of two tiles, and so becomes image 6.
  for (size_t k = 0; k < std::max(decks[0].size(), decks[1].size()); ++k) {
    if (k == 3) page.strays.push_back(add(Cut(seeding, 10, 10, 70, 25)));
    for (size_t p = 0; p < decks.size(); ++p) {
      if (k >= decks[p].size()) continue;
      const auto& [place, tile] = decks[p][k];
      page.pictures[p].placement[static_cast<size_t>(place)] = add(tile);
    }
  }
  return page;
}

}  // namespace tilvex::test
