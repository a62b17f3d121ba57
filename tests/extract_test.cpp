/*
 * These tests run the page scanner over small byte strings written to a temporary folder, then
 * check the returned status, the global tile store, the segment files on disk and the messages the
 * fake host collected. Most go through the fixture's Scan, which writes the page and opens it.
 * Others call ExtractImages directly when the path itself is under test, or ListImages to compare
 * a listing with an opening. File system failures are injected by operation and call index, and
 * must be set up before the scan they are meant to hit. The naming of folders and files is tested
 * separately on plain strings, with no disk access.
 */
#include "tiles/extract.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <utility>

#include "platform/fault.h"
#include "test_support.h"
#include "tiles/tile_store.h"

namespace tilvex {
namespace {

namespace fs = std::filesystem;
using test::Concat;
using test::EncodeJpeg;
using test::ReadFile;
using Bytes = std::vector<uint8_t>;

// The four bytes that begin a segment. Put alone before a few junk bytes, they make a segment that
// is cut and saved as usual but has no picture to decode.
const Bytes kMarker{0xFF, 0xD8, 0xFF, 0xE0};

// The store and the injected faults outlive a single test, while the folder, page path and host
// are made anew for each one. An expectation on host.messages therefore covers the scans of one
// test, but accumulates over several scans unless the test empties the list between them.
class Extract : public testing::Test {
 protected:
  // Runs after a failed ASSERT as well, so a fault that was never used up or a filled store cannot
  // change the outcome of the next test.
  void TearDown() override {
    ClearFaults();
    ResetTileStore();
  }

  // Writes the page as dir/site.obml and scans it.
  ExtractResult Scan(const Bytes& page, bool deleteTemp = false) {
    test::WriteFile(pagePath, page);
    return ExtractImages(pagePath, deleteTemp, host);
  }

  // Names of what lies in the segment folder, sorted because directory iteration has no defined
  // order. The folder must exist: this form of directory_iterator throws when it cannot open the
  // path.
  std::vector<std::string> FolderEntries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir / "site")) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Must stay declared before pagePath, whose initializer reads it; members are initialized in
  // declaration order.
  test::TempDir dir;
  const std::string pagePath = dir / "site.obml";
  test::FakeHost host;
};

// A segment runs from one marker to the next, or to the end of the page. The 'x' before the first
// marker is dropped, while 'y' stays in segment 0 although it follows the end-of-image bytes FF
// D9: only a new marker cuts.
TEST_F(Extract, CutsEachSegmentIntoItsOwnNumberedFile) {
  const Bytes page{'x',  0xFF, 0xD8, 0xFF, 0xE0, 'a',  'b', 0xFF,
                   0xD9, 'y',  0xFF, 0xD8, 0xFF, 0xE0, 'c', 'd'};
  const ExtractResult result = Scan(page);
  EXPECT_EQ(result.status, ExtractStatus::kCompleted);
  EXPECT_EQ(g_tileCount, 2);
  EXPECT_EQ(ReadFile(dir / "site/site_0.jpg"),
            (Bytes{0xFF, 0xD8, 0xFF, 0xE0, 'a', 'b', 0xFF, 0xD9, 'y'}));
  EXPECT_EQ(ReadFile(dir / "site/site_1.jpg"), (Bytes{0xFF, 0xD8, 0xFF, 0xE0, 'c', 'd'}));
  EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"site_0.jpg", "site_1.jpg"}));
  EXPECT_TRUE(host.messages.empty());
}

TEST_F(Extract, DecodesEachSegmentIntoItsSlotAndLaysTheStripOut) {
  const Bytes page = Concat({{'<', 'p', '>'},
                             EncodeJpeg(40, 30, 1),
                             {'<', 'b', 'r', '>'},
                             EncodeJpeg(50, 60, 2),
                             EncodeJpeg(10, 10, 3),
                             {'<', '/', 'p', '>'}});
  const ExtractResult result = Scan(page);
  ASSERT_EQ(result.status, ExtractStatus::kCompleted);
  ASSERT_EQ(g_tileCount, 3);
  // Pictures are laid side by side from the left with their tops at 0. The widths add up to 40 +
  // 50 + 10 = 100 and the height is that of the tallest, 60.
  EXPECT_EQ(result.strip, (Size{100, 60}));
  EXPECT_EQ(g_tileRects[0], (Rect{0, 0, 40, 30}));
  EXPECT_EQ(g_tileRects[1], (Rect{40, 0, 90, 60}));
  EXPECT_EQ(g_tileRects[2], (Rect{90, 0, 100, 10}));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(g_tiles[static_cast<size_t>(i)].ColorBits(), 24);
  // The trailing markup stays in the last segment; the decoder stops at its end-of-image.
  const Bytes last = ReadFile(dir / "site/site_2.jpg");
  EXPECT_EQ(Bytes(last.end() - 4, last.end()), (Bytes{'<', '/', 'p', '>'}));
}

// Slot 1 is filled beforehand, so a scan that merely skipped a failed decode would leave the
// 77-wide picture there and be caught. The page has two kinds of bad segment: a marker followed by
// junk, and a real stream with an impossible size.
TEST_F(Extract, AnUndecodableSegmentBecomesAnEmptyImageNotAStaleOne) {
  g_tiles[1] = test::MakePicture(77, 7);
  Bytes huge = EncodeJpeg(16, 16);
  // Make the frame header claim 60000 x 60000.
  for (size_t i = 0; i + 8 < huge.size(); ++i) {
    // FF C0 starts the baseline frame header. Two length bytes and one precision byte follow it,
    // so the height is at i + 5 and i + 6 and the width at i + 7 and i + 8. 60000 is 0xEA60, high
    // byte first.
    if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
      huge[i + 5] = 0xEA, huge[i + 6] = 0x60, huge[i + 7] = 0xEA, huge[i + 8] = 0x60;
      break;
    }
  }
  const Bytes page = Concat({EncodeJpeg(20, 10), kMarker, {1, 2, 3}, huge});
  const ExtractResult result = Scan(page);
  ASSERT_EQ(g_tileCount, 3);
  EXPECT_EQ(result.status, ExtractStatus::kCompleted);
  EXPECT_FALSE(g_tiles[1].IsValid());
  EXPECT_FALSE(g_tiles[2].IsValid());
  EXPECT_EQ(result.strip, (Size{20, 10}));
  // An empty image still gets a rectangle, but one of no width or height. It sits at x = 20, where
  // the first picture ends, and does not move the position on.
  EXPECT_EQ(g_tileRects[2], (Rect{20, 0, 20, 0}));
  EXPECT_TRUE(host.messages.empty()) << "an undecodable segment is not reported";
}

// The broken stream keeps its slot, so later pictures keep their page order. It adds no width:
// slot 4 starts at 20 + 30 + 0 + 40 = 90 and ends at 90 + 50 = 140.
TEST_F(Extract, AnUndecodablePictureLosesNoPictureAfterIt) {
  const Bytes page = Concat({EncodeJpeg(20, 10, 1), EncodeJpeg(30, 10, 2), test::BrokenJpegHeader(),
                             EncodeJpeg(40, 12, 3), EncodeJpeg(50, 14, 4)});
  const ExtractResult result = Scan(page);
  ASSERT_EQ(result.status, ExtractStatus::kCompleted);
  ASSERT_EQ(g_tileCount, 5);
  EXPECT_FALSE(g_tiles[2].IsValid());
  EXPECT_EQ(g_tiles[3].Width(), 40);
  EXPECT_EQ(g_tiles[3].Height(), 12);
  EXPECT_EQ(g_tiles[4].Width(), 50);
  EXPECT_EQ(g_tiles[4].Height(), 14);
  EXPECT_EQ(g_tileRects[4], (Rect{90, 0, 140, 14}));
  EXPECT_EQ(result.strip, (Size{140, 14}));
}

// An empty page, a marker missing its fourth byte, and one whose fourth byte is E1 instead of E0.
// None of them starts a segment, and finding none counts as completion, not as an error.
TEST_F(Extract, PagesWithoutAPictureCompleteEmpty) {
  for (const Bytes& page :
       {Bytes{}, Bytes{0xFF, 0xD8, 0xFF}, Bytes{0xFF, 0xD8, 0xFF, 0xE1, 1, 2}}) {
    const ExtractResult result = Scan(page);
    EXPECT_EQ(result.status, ExtractStatus::kCompleted);
    EXPECT_EQ(g_tileCount, 0);
    EXPECT_EQ(result.strip, (Size{0, 0}));
  }
  EXPECT_TRUE(host.messages.empty());
}

// Builds count segments of five bytes each. They need not decode, since the tests on the picture
// limit look at counts, files and messages.
Bytes PageOfMarkers(int count) {
  Bytes page;
  for (int i = 0; i < count; ++i) page.insert(page.end(), {0xFF, 0xD8, 0xFF, 0xE0, 'z'});
  return page;
}

TEST_F(Extract, AHundredPicturesLoad) {
  const ExtractResult result = Scan(PageOfMarkers(100));
  EXPECT_EQ(result.status, ExtractStatus::kCompleted);
  EXPECT_EQ(g_tileCount, 100);
  EXPECT_TRUE(fs::exists(dir / "site/site_99.jpg"));
  EXPECT_FALSE(fs::exists(dir / "site/site_100.jpg"));
  EXPECT_TRUE(host.messages.empty());
}

// The limit is 100 pictures. Those already found stay in the store, and the last accepted segment
// is complete on disk. The refused one leaves a file behind, but an empty one.
TEST_F(Extract, TheHundredAndFirstPictureIsRefused) {
  const ExtractResult result = Scan(PageOfMarkers(101));
  EXPECT_EQ(result.status, ExtractStatus::kRefused);
  EXPECT_EQ(g_tileCount, 100);
  EXPECT_EQ(host.messages, std::vector<std::string>{"Unsupported"});
  EXPECT_EQ(ReadFile(dir / "site/site_99.jpg"), (Bytes{0xFF, 0xD8, 0xFF, 0xE0, 'z'}));
  ASSERT_TRUE(fs::exists(dir / "site/site_100.jpg"));
  EXPECT_EQ(fs::file_size(dir / "site/site_100.jpg"), 0u);
}

TEST_F(Extract, DeleteOptionLeavesNeitherFilesNorFolder) {
  const ExtractResult result = Scan(Concat({EncodeJpeg(8, 8), EncodeJpeg(8, 8)}), true);
  EXPECT_EQ(result.status, ExtractStatus::kCompleted);
  EXPECT_EQ(g_tileCount, 2);
  EXPECT_TRUE(g_tiles[1].IsValid()) << "files are deleted only after they are loaded";
  EXPECT_FALSE(fs::exists(dir / "site"));
  EXPECT_TRUE(host.messages.empty());
}

// The scan removes the site_0.jpg it wrote and leaves the older file. The folder is then not
// empty, so removing it fails, and that is reported.
TEST_F(Extract, DeleteOptionTouchesNoFileTheScanDidNotWrite) {
  fs::create_directory(dir / "site");
  test::WriteFile(dir / "site/notes.txt", {'k', 'e', 'e', 'p'});
  Scan(Concat({EncodeJpeg(8, 8)}), true);
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"notes.txt"});
  EXPECT_EQ(host.messages, std::vector<std::string>{"can not delete temporary folder"});
}

TEST_F(Extract, EachFileThatCannotBeDeletedIsReportedAndTheScanGoesOn) {
  // The first two deletions fail and the third goes through. So site_0.jpg and site_1.jpg remain,
  // with one message for each, and they in turn keep the folder from being removed, which gives
  // the third message.
  InjectFault(FsOp::kDeleteFile, 0, EACCES, 2);
  const ExtractResult result =
      Scan(Concat({EncodeJpeg(8, 8), EncodeJpeg(8, 8), EncodeJpeg(8, 8)}), true);
  EXPECT_EQ(result.status, ExtractStatus::kCompleted);
  EXPECT_EQ(g_tileCount, 3);
  EXPECT_EQ(host.messages, (std::vector<std::string>{"can not delete some of temporary files",
                                                     "can not delete some of temporary files",
                                                     "can not delete temporary folder"}));
  EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"site_0.jpg", "site_1.jpg"}));
}

// The same text goes to both the console and the message list, and the failure comes before the
// folder is created.
TEST_F(Extract, AnUnopenablePageIsReportedAndNoFolderIsMade) {
  const std::string missing = dir / "gone.obml";
  const ExtractResult result = ExtractImages(missing, false, host);
  EXPECT_EQ(result.status, ExtractStatus::kPageUnreadable);
  EXPECT_EQ(g_tileCount, 0);
  const std::string text = "Could not open file : " + missing;
  EXPECT_EQ(host.consoleLines, std::vector<std::string>{text});
  EXPECT_EQ(host.messages, std::vector<std::string>{text});
  EXPECT_FALSE(fs::exists(dir / "gone"));
}

// On POSIX systems a directory can be opened for reading, so a successful open alone does not make
// a path a page.
TEST_F(Extract, AFolderIsNoPage) {
  fs::create_directory(dir / "folder.obml");
  EXPECT_EQ(ExtractImages(dir / "folder.obml", false, host).status, ExtractStatus::kPageUnreadable);
  EXPECT_FALSE(fs::exists(dir / "folder"));
}

// Each path would go wrong in its own way if it were read as a page: opening a FIFO for reading
// blocks until a writer comes, /dev/zero has no end, and /dev/null would pass for an empty page.
TEST_F(Extract, FifosAndDevicesAreNoPagesAndNeverHang) {
  const std::string fifo = dir / "pipe.obml";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& page : {fifo, std::string("/dev/zero"), std::string("/dev/null")}) {
    // The expectation below compares the whole list, so the message from the previous path has to
    // go first.
    host.messages.clear();
    EXPECT_EQ(ExtractImages(page, false, host).status, ExtractStatus::kPageUnreadable) << page;
    EXPECT_EQ(host.messages, std::vector<std::string>{"Could not open file : " + page});
  }
  EXPECT_FALSE(fs::exists(dir / "pipe"));
}

// With a limit of 255 bytes per name, the page's own name just fits at 250 + 5 = 255, but the
// segment file needs 250 + 6 = 256. The folder has been made by then and stays behind empty.
TEST_F(Extract, ANameTooLongForTheFolderStopsTheScanAndSaysWhy) {
  // The folder's name fits the system's limit; "<name>_0.jpg" inside it does not.
  const std::string stem(250, 'n');
  const std::string page = dir / (stem + ".obml");
  test::WriteFile(page, EncodeJpeg(8, 8));
  const ExtractResult result = ExtractImages(page, false, host);
  EXPECT_EQ(result.status, ExtractStatus::kFailed);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_NE(host.messages[0].find("File name too long"), std::string::npos) << host.messages[0];
  EXPECT_TRUE(fs::is_empty(dir / stem));

  host.messages.clear();
  // Here the page's own name is 305 bytes long, so the page cannot be opened at all and the status
  // differs from the case above.
  const std::string tooLong = dir / (std::string(300, 'p') + ".obml");
  EXPECT_EQ(ExtractImages(tooLong, false, host).status, ExtractStatus::kPageUnreadable);
}

TEST_F(Extract, ALinkOrFifoLeftInTheFolderIsNeverWrittenThrough) {
  fs::create_directory(dir / "site");
  test::WriteFile(dir / "elsewhere.txt", {'k', 'e', 'e', 'p'});
  fs::create_symlink(dir / "elsewhere.txt", dir / "site/site_0.jpg");
  EXPECT_EQ(Scan(EncodeJpeg(8, 8)).status, ExtractStatus::kFailed);
  EXPECT_EQ(ReadFile(dir / "elsewhere.txt"), (Bytes{'k', 'e', 'e', 'p'}));

  // Removes the link itself, not the file it points to, which frees the name for the FIFO. Opening
  // a FIFO for writing can block while nobody reads it, so a careless scan would hang here instead
  // of failing.
  fs::remove(dir / "site/site_0.jpg");
  ASSERT_EQ(::mkfifo((dir / "site/site_0.jpg").c_str(), 0600), 0);
  EXPECT_EQ(Scan(EncodeJpeg(8, 8)).status, ExtractStatus::kFailed) << "and no waiting on it";
  EXPECT_TRUE(fs::is_fifo(dir / "site/site_0.jpg"));
  // One message from each of the two scans, as the list is not cleared between them.
  ASSERT_EQ(host.messages.size(), 2u);
  for (const std::string& message : host.messages) {
    EXPECT_NE(message.find("site_0.jpg"), std::string::npos) << message;
  }
}

TEST_F(Extract, ASegmentFileThatCannotBeCreatedStopsTheScanAndNamesTheFile) {
  // A plain file where the folder should be: no segment file can go there.
  test::WriteFile(dir / "site", {'x'});
  const ExtractResult result = Scan(Concat({EncodeJpeg(8, 8), EncodeJpeg(8, 8)}));
  EXPECT_EQ(result.status, ExtractStatus::kFailed);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_NE(host.messages[0].find(dir / "site/site_0.jpg"), std::string::npos) << host.messages[0];
  EXPECT_EQ(ReadFile(dir / "site"), Bytes{'x'});
}

// A link where the segment folder should be would send every file into another folder.
TEST_F(Extract, ALinkInTheFoldersPlaceIsNeverWrittenThrough) {
  fs::create_directory(dir / "elsewhere");
  // The target is a real, writable folder, so following the link would succeed and leave files
  // there. The check for emptiness below would show it.
  fs::create_directory_symlink(dir / "elsewhere", dir / "site");
  EXPECT_EQ(Scan(Concat({EncodeJpeg(8, 8), EncodeJpeg(8, 8)})).status, ExtractStatus::kFailed);
  EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_NE(host.messages[0].find("site_0.jpg (Not a directory)"), std::string::npos)
      << host.messages[0];
}

// The folder could not be made: that is the reason to give, not that the file has no folder.
TEST_F(Extract, AFolderThatCannotBeMadeGivesItsOwnReason) {
  // With no folder in place, creating the file would fail with "No such file or directory". The
  // message must carry the earlier error, EACCES, while still naming the file.
  InjectFault(FsOp::kCreateFolder, 0, EACCES);
  EXPECT_EQ(Scan(EncodeJpeg(8, 8)).status, ExtractStatus::kFailed);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_NE(host.messages[0].find("site/site_0.jpg (Permission denied)"), std::string::npos)
      << host.messages[0];
}

TEST_F(Extract, AReadOnlyFolderStopsTheScanAndNamesTheFile) {
  // Making the folder succeeds here; only creating the segment file inside it fails.
  InjectFault(FsOp::kCreateFile, 0, EROFS);
  EXPECT_EQ(Scan(EncodeJpeg(8, 8)).status, ExtractStatus::kFailed);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_NE(host.messages[0].find("site_0.jpg (Read-only file system)"), std::string::npos)
      << host.messages[0];
}

TEST_F(Extract, AFailedWriteStopsTheScanAndNamesTheFile) {
  // The index counts from 0, so the write of site_0.jpg succeeds and that of site_1.jpg fails. The
  // scan ends there and site_2.jpg is never created.
  InjectFault(FsOp::kWrite, 1, ENOSPC);
  const ExtractResult result = Scan(Concat({EncodeJpeg(8, 8), EncodeJpeg(8, 8), EncodeJpeg(8, 8)}));
  EXPECT_EQ(result.status, ExtractStatus::kFailed);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_NE(host.messages[0].find("site_1.jpg"), std::string::npos) << host.messages[0];
  EXPECT_NE(host.messages[0].find("No space left on device"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "site/site_2.jpg"));
}

// The page opens but its first read fails. That gives kFailed, whereas a page that cannot be
// opened gives kPageUnreadable.
TEST_F(Extract, AReadErrorStopsTheScanAndNamesThePage) {
  InjectFault(FsOp::kRead, 0, EIO);
  const ExtractResult result = Scan(Concat({EncodeJpeg(8, 8)}));
  EXPECT_EQ(result.status, ExtractStatus::kFailed);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_NE(host.messages[0].find(pagePath), std::string::npos);
}

// A page path with the folder and the name of segment 0 expected for it.
struct NamingCase {
  const char* page;
  const char* folder;
  const char* firstFile;
};

// Listing a page scans it as opening does, with the same files, messages and sizes, and leaves
// the store alone. The pages go through the one reused block in every way it can be caught out:
// a size again after another, smaller after larger, a grey picture, a stream cut short (its
// picture decodes with a warning), undecodable streams between, and a 101st picture.
TEST_F(Extract, ListingAPageFindsWhatOpeningItLoads) {
  const Bytes picture = EncodeJpeg(64, 48, 5);
  const Bytes cutShort(picture.begin(),
                       picture.begin() + static_cast<std::ptrdiff_t>(picture.size() / 2));
  const std::vector<Bytes> pages = {
      Concat({EncodeJpeg(40, 30, 1), EncodeJpeg(50, 60, 2), EncodeJpeg(40, 30, 3),
              EncodeJpeg(10, 10, 4)}),
      Concat({picture, test::BrokenJpegHeader(), cutShort, kMarker, {1, 2, 3}, picture}),
      Concat({EncodeJpeg(24, 16, 6, 90, /*grey=*/true), EncodeJpeg(24, 16, 6)}),
      PageOfMarkers(101),
      Bytes{},
  };
  for (size_t k = 0; k < pages.size(); ++k) {
    SCOPED_TRACE(k);
    const ExtractResult opened = Scan(pages[k]);
    const std::vector<std::string> openedFiles = FolderEntries();
    std::vector<PictureSize> loaded;
    for (int32_t i = 0; i < g_tileCount; ++i) {
      const TileImage& tile = g_tiles[static_cast<size_t>(i)];
      loaded.push_back({tile.Width(), tile.Height(), tile.ColorBits()});
    }
    // Takes the messages and leaves the list empty, so what is compared after the listing comes
    // from the listing alone.
    const std::vector<std::string> openMessages = std::exchange(host.messages, {});
    const int32_t count = g_tileCount;
    // Without this, the files left by opening would satisfy the comparison even if the listing
    // wrote none.
    fs::remove_all(dir / "site");

    const PageListing listed = ListImages(pagePath, false, host);
    EXPECT_EQ(listed.result.status, opened.status);
    EXPECT_EQ(FolderEntries(), openedFiles);
    EXPECT_EQ(std::exchange(host.messages, {}), openMessages);
    // Must stop the test on a mismatch, because the loop below uses one index for both lists.
    ASSERT_EQ(listed.images.size(), loaded.size());
    for (size_t i = 0; i < loaded.size(); ++i) {
      EXPECT_EQ(listed.images[i].width, loaded[i].width) << i;
      EXPECT_EQ(listed.images[i].height, loaded[i].height) << i;
      EXPECT_EQ(listed.images[i].bits, loaded[i].bits) << i;
    }
    EXPECT_EQ(g_tileCount, count) << "the store is not the listing's";
    fs::remove_all(dir / "site");
  }
}

// A scan that stops at a file it cannot write lists as far as opening loads, the unfinished
// segment counted with no picture.
TEST_F(Extract, ListingStopsWhereOpeningStops) {
  const Bytes page = Concat({EncodeJpeg(8, 8), EncodeJpeg(10, 6), EncodeJpeg(12, 4)});
  InjectFault(FsOp::kWrite, 1, ENOSPC);
  const ExtractResult opened = Scan(page);
  ClearFaults();
  const std::vector<std::string> openMessages = std::exchange(host.messages, {});
  std::vector<PictureSize> loaded;
  for (int32_t i = 0; i < g_tileCount; ++i) {
    const TileImage& tile = g_tiles[static_cast<size_t>(i)];
    loaded.push_back({tile.Width(), tile.Height(), tile.ColorBits()});
  }
  ASSERT_EQ(opened.status, ExtractStatus::kFailed);
  // The first segment and the one whose write failed; the third is never reached.
  ASSERT_EQ(loaded.size(), 2u);
  fs::remove_all(dir / "site");

  // Set again so that the listing meets the same failure at the same write as the opening did.
  InjectFault(FsOp::kWrite, 1, ENOSPC);
  const PageListing listed = ListImages(pagePath, false, host);
  EXPECT_EQ(listed.result.status, ExtractStatus::kFailed);
  EXPECT_EQ(host.messages, openMessages);
  ASSERT_EQ(listed.images.size(), loaded.size());
  for (size_t i = 0; i < loaded.size(); ++i) {
    EXPECT_EQ(listed.images[i].width, loaded[i].width) << i;
    EXPECT_EQ(listed.images[i].height, loaded[i].height) << i;
    EXPECT_EQ(listed.images[i].bits, loaded[i].bits) << i;
  }
}

// The last extension is dropped, whatever it is, and the rest names both folder and files:
// a.b.obml gives a.b. Without an extension the folder would have the page's own path, so it gets
// "_images", while the files keep the bare name. A leading dot does not start an extension, and a
// dot in a parent folder, as in /p.d/page, does not count.
TEST(SegmentNaming, FolderLiesBesideThePageAndIsNeverThePage) {
  const NamingCase cases[] = {
      {"/p/site.obml", "/p/site", "/p/site/site_0.jpg"},
      {"/p/Site.OBML", "/p/Site", "/p/Site/Site_0.jpg"},
      {"/p/a.b.obml", "/p/a.b", "/p/a.b/a.b_0.jpg"},
      {"site.obml", "site", "site/site_0.jpg"},
      {"/p/page.bin", "/p/page", "/p/page/page_0.jpg"},
      {"/p/page", "/p/page_images", "/p/page_images/page_0.jpg"},
      {"/p/.obml", "/p/.obml_images", "/p/.obml_images/.obml_0.jpg"},
      {"/p.d/page", "/p.d/page_images", "/p.d/page_images/page_0.jpg"},
  };
  for (const NamingCase& c : cases) {
    const SegmentNaming naming = NameSegments(c.page);
    EXPECT_EQ(naming.folder, c.folder) << c.page;
    EXPECT_EQ(naming.FilePath(0), c.firstFile) << c.page;
  }
  // The index is written in plain decimal without padding, so sorting by name puts site_12.jpg
  // before site_2.jpg.
  EXPECT_EQ(NameSegments("/p/site.obml").FilePath(12), "/p/site/site_12.jpg");
}

}  // namespace
}  // namespace tilvex
