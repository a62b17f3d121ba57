// Small fakes and fixture makers shared by the tests: a host that records what the view asks of
// it, a device context that records what is drawn, and pictures, JPEG streams and pages made by
// code.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "imaging/tile_image.h"
#include "platform/device_context.h"
#include "platform/view_host.h"

namespace tilvex::test {

class FakeHost : public ViewHost {
 public:
  void ShowMessage(std::string_view text) override { messages.emplace_back(text); }
  void WriteConsoleLine(std::string_view line) override { consoleLines.emplace_back(line); }
  bool AskYesNo(std::string_view text, std::string_view caption) override;
  std::optional<FileChoice> AskOpenFile(std::string_view filter) override;
  std::optional<std::string> AskSaveFile(std::string_view filter, std::string_view initialName,
                                         std::string_view defaultExtension) override;
  std::optional<std::string> AskColumns(std::string_view prompt,
                                        const std::vector<std::string>& choices) override;
  std::optional<OptionChoice> AskOptions(const OptionChoice& current) override {
    optionsShown.push_back(current);
    return optionsAnswer;
  }
  void Invalidate() override { ++invalidations; }
  void SetScrollSizes(Size total) override { scrollSize = total; }
  Point GetScrollPosition() const override { return scrollPosition; }
  void SetCaption(std::string_view text) override { caption = text; }
  void AddToRecentFiles(std::string_view path) override { recentFiles.emplace_back(path); }
  Size GetViewportSize() const override { return viewportSize; }
  // Scrolls where a window would, without its scroll bars' limits.
  void ZoomChanged(Point scroll) override {
    scrollPosition = scroll;
    ++zoomChanges;
  }
  bool ImagesLoaded(int32_t count) override {
    loadedCounts.push_back(count);
    return count != cancelAt;
  }
  void OpenFinished() override { finishedOpens.push_back(loadedCounts.size()); }
  void SetStatusText(std::string_view text) override { statusTexts.emplace_back(text); }
  std::optional<std::string> AskFolder(std::string_view caption) override {
    folderCaptions.emplace_back(caption);
    return folderAnswer;
  }

  // What the open dialog answers; nothing means the user cancels.
  std::optional<std::string> openPath;
  std::vector<std::string> openFilters;
  // The Yes/No answer, and the questions asked as "caption: text".
  bool yesNoAnswer = true;
  std::vector<std::string> questions;
  // What the save dialog answers, and what it was shown as "filter|initial name|extension".
  std::optional<std::string> savePath;
  std::vector<std::string> saveDialogs;
  // What the columns dialog answers, and what it offered.
  std::optional<std::string> columnsAnswer;
  std::vector<std::string> columnsPrompts;
  std::vector<std::string> columnsChoices;
  // What the option dialog answers, and what it showed.
  std::optional<OptionChoice> optionsAnswer;
  std::vector<OptionChoice> optionsShown;
  std::vector<std::string> messages;
  std::vector<std::string> consoleLines;
  int invalidations = 0;
  Size scrollSize{-1, -1};
  Point scrollPosition;
  std::string caption;
  std::vector<std::string> recentFiles;
  int zoomChanges = 0;
  Size viewportSize;
  // The open is cancelled when this many images are loaded.
  int32_t cancelAt = -1;
  std::vector<int32_t> loadedCounts;
  // For each open that finished, how many loaded images had been reported by then.
  std::vector<size_t> finishedOpens;
  std::vector<std::string> statusTexts;
  // What the folder dialog answers, and its captions.
  std::optional<std::string> folderAnswer;
  std::vector<std::string> folderCaptions;
};

// One StretchDIBits call, with a copy of the pixels that were handed over.
struct DrawCall {
  Rect dst;
  Rect src;
  BitmapInfoHeader header;
  std::vector<uint8_t> bits;
};

class RecordingDC : public DeviceContext {
 public:
  void StretchDIBits(const Rect& dst, const Rect& src, const DibView& dib) override {
    calls.push_back({dst, src, dib.header, {dib.bits.begin(), dib.bits.end()}});
  }
  Rect ClipBox() const override { return clip; }
  std::vector<DrawCall> calls;
  Rect clip = kEverywhere;
};

// A temporary folder, removed with everything in it when the test ends.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return m_path; }
  std::string operator/(std::string_view name) const { return (m_path / name).string(); }

 private:
  std::filesystem::path m_path;
};

// A 24-bit picture whose pixel (x, y) is (blue, green, red) = (x + seed, y + 2 * seed, x ^ y).
TileImage MakePicture(int32_t width, int32_t height, int seed = 0);

// A smooth, detailed picture: neighbouring pixels differ little, distant ones a lot.
TileImage DetailedPicture(int32_t width, int32_t height);

// A 24-bit copy of a rectangle of a 24-bit picture.
TileImage Cut(const TileImage& picture, int32_t left, int32_t top, int32_t width, int32_t height);

// Encodes a BGR picture as a JFIF JPEG stream (it begins FF D8 FF E0).
std::vector<uint8_t> EncodeJpeg(int32_t width, int32_t height, int seed = 0, int quality = 90,
                                bool grey = false);
// The same for any 24-bit picture, at 4:4:4.
std::vector<uint8_t> EncodeJpeg(const TileImage& picture, int quality = 90);

// Offset of the first marker segment of this type before the entropy data; npos when absent.
size_t FindJpegSegment(const std::vector<uint8_t>& jpeg, uint8_t marker);

std::vector<uint8_t> ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);

// A stream that TurboJPEG starts to read as a JPEG and gives up on inside its header: a JFIF
// header that breaks off before the scan, then text.
std::vector<uint8_t> BrokenJpegHeader();

// Concatenates byte strings, for building pages.
std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts);

// A page holding two tiled photographs and one stray image, from the photo fixtures in
// fixtureDir (tests/fixtures): picos_crop.jpg (160 x 120) cut into tiles of 32 (4 x 5, a shorter
// last row) and aitzgorri_crop.jpg (150 x 100) into tiles of 40 (3 x 4, a narrower last column
// and a shorter last row), their tiles shuffled and interleaved, and a 70 x 25 crop of
// seeding_crop.jpg that shares no side's length with a tile.
struct TiledPage {
  struct Picture {
    int32_t rows = 0, columns = 0;
    std::vector<int32_t> placement;  // page numbers, row by row
    int32_t width = 0, height = 0;
  };
  std::vector<uint8_t> bytes;
  std::vector<Picture> pictures;  // the larger first
  std::vector<int32_t> strays;
  // The images in page order, as they decode.
  std::vector<TileImage> images;
};
TiledPage TwoPicturesAndAStray(const std::string& fixtureDir);

}  // namespace tilvex::test
