// Feeds arbitrary pages through the whole scan and checks the results, not only that nothing
// crashed: every segment file must hold exactly the bytes the plain definition of the cut gives,
// and every loaded image must be what a decompressor of its own makes of that segment. A fault
// that quietly empties pictures (as a decoder left inside a stream it gave up on did) aborts.
// The segments go through the threaded decoder once more with 1 to 3 helpers, and must come back
// in order; then the images are freed one by one, and those left must keep their pixels each time.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <numeric>
#include <optional>
#include <random>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "oracles/oracles.h"
#include "oracles/tile_match.h"
#include "platform/view_host.h"
#include "tiles/extract.h"
#include "tiles/segment_decoder.h"
#include "tiles/tile_store.h"
#include "work_dir.h"

namespace {

namespace fs = std::filesystem;
using tilvex::oracle::Bytes;

// k is the segment concerned, or -1 for the page as a whole.
[[noreturn]] void Fail(int k, const std::string& what) {
  if (k >= 0) {
    std::fprintf(stderr, "page scan oracle: segment %d: %s\n", k, what.c_str());
  } else {
    std::fprintf(stderr, "page scan oracle: %s\n", what.c_str());
  }
  std::abort();
}

Bytes ReadAll(const fs::path& path) {
  Bytes bytes;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    uint8_t block[65536];
    for (size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;) {
      bytes.insert(bytes.end(), block, block + n);
    }
    std::fclose(f);
  }
  return bytes;
}

// The images go one at a time, in an order the input picks, as widening replaces them one by one
// and a new page frees them all: each time, every image still there must keep its pixels. Large
// pictures share memory pages with their neighbours, and a free may give back only the pages
// that lie wholly inside the freed picture.
void FreeOneByOne(const std::vector<tilvex::oracle::Decoded>& decoded,
                  std::span<const uint8_t> page) {
  std::vector<int> order(decoded.size());
  std::iota(order.begin(), order.end(), 0);
  std::shuffle(order.begin(), order.end(),
               std::minstd_rand(static_cast<uint32_t>(std::hash<std::string_view>{}(
                   {reinterpret_cast<const char*>(page.data()), page.size()}))));
  std::vector<bool> freed(decoded.size(), false);
  for (const int k : order) {
    tilvex::g_tiles[static_cast<size_t>(k)].Destroy();
    freed[static_cast<size_t>(k)] = true;
    for (size_t j = 0; j < decoded.size(); ++j) {
      if (freed[j]) continue;
      const std::string difference = tilvex::oracle::DifferenceFrom(tilvex::g_tiles[j], decoded[j]);
      if (!difference.empty()) {
        Fail(static_cast<int>(j), difference + " once image " + std::to_string(k) + " was freed");
      }
    }
  }
}

// The pictures come back from the decoder in page order with 1 to 3 helper threads, however many
// cores there are: the scan above has no helper on a single core, where no picture can reach
// another segment's slot, so a fuzz run pinned to one core would check the order of nothing.
void CheckDecoderOrder(const std::vector<Bytes>& segments,
                       const std::vector<tilvex::oracle::Decoded>& decoded, int helpers) {
  tilvex::SegmentDecoder decoder(helpers);
  std::vector<tilvex::TileImage> pictures;
  // Taken out as the scan does: whatever is ready after each segment, the oldest waited for when
  // the decoder is full, the rest at the end.
  for (size_t k = 0; k < decoded.size(); ++k) {
    decoder.Add(segments[k]);
    while (std::optional<tilvex::DecodedSegment> decoded = decoder.TakeDue()) {
      pictures.push_back(std::move(decoded->picture));
    }
  }
  while (!decoder.Empty()) pictures.push_back(std::move(decoder.TakeOldest()->picture));
  if (pictures.size() != decoded.size()) Fail(-1, "the decoder lost or made up pictures");
  for (size_t k = 0; k < decoded.size(); ++k) {
    const std::string difference = tilvex::oracle::DifferenceFrom(pictures[k], decoded[k]);
    if (!difference.empty()) {
      Fail(static_cast<int>(k), difference + " (from the decoder with " + std::to_string(helpers) +
                                    (helpers == 1 ? " helper)" : " helpers)"));
    }
  }
}

// Listing the page scans it again, decoding every picture through one reused block per thread:
// the sizes must be the fresh decodes' (a block reused at the wrong size shows here, or to the
// sanitizers), in page order, with the scan's own status.
void CheckListing(const fs::path& page, bool deleteTemp, tilvex::ExtractStatus expectedStatus,
                  const std::vector<tilvex::oracle::Decoded>& decoded) {
  tilvex::NullViewHost host;
  const tilvex::PageListing listed = tilvex::ListImages(page.string(), deleteTemp, host);
  if (listed.result.status != expectedStatus) Fail(-1, "unexpected status of the listing");
  if (listed.images.size() != decoded.size()) Fail(-1, "the listing lost or made up pictures");
  for (size_t k = 0; k < decoded.size(); ++k) {
    const std::optional<tilvex::oracle::Picture>& want = decoded[k].picture;
    const tilvex::PictureSize& got = listed.images[k];
    const bool same = want
                          ? got.width == want->width && got.height == want->height && got.bits == 24
                          : got.width == 0 && got.height == 0 && got.bits == 0;
    if (!same) Fail(static_cast<int>(k), "listed at another size than it decodes to");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path page = FuzzWorkDir() / "page.obml";
  const fs::path folder = FuzzWorkDir() / "page";
  if (FILE* f = std::fopen(page.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  } else {
    std::abort();
  }
  // One page in four takes the delete option, so that path is run too; its files are gone, so
  // the images are checked against the reference segments themselves.
  const bool deleteTemp = size % 4 == 3;
  tilvex::NullViewHost host;
  const tilvex::ExtractResult result = tilvex::ExtractImages(page.string(), deleteTemp, host);

  const std::vector<Bytes> segments = tilvex::oracle::ReferenceSegments({data, size});
  const bool refused = segments.size() > tilvex::kTileCapacity;
  const int expectedCount = refused ? tilvex::kTileCapacity : static_cast<int>(segments.size());
  const auto expectedStatus =
      refused ? tilvex::ExtractStatus::kRefused : tilvex::ExtractStatus::kCompleted;
  if (result.status != expectedStatus) Fail(-1, "unexpected scan status");
  if (tilvex::g_tileCount != expectedCount) {
    Fail(-1, std::to_string(tilvex::g_tileCount) + " images for " + std::to_string(expectedCount) +
                 " segments");
  }

  std::set<std::string> expectedFiles;
  std::vector<tilvex::oracle::Decoded> decoded;
  tilvex::Size strip;
  for (int k = 0; k < expectedCount; ++k) {
    const Bytes& segment = segments[static_cast<size_t>(k)];
    const fs::path file = folder / ("page_" + std::to_string(k) + ".jpg");
    if (!deleteTemp) {
      if (ReadAll(file) != segment) Fail(k, "file differs from the reference cut");
      expectedFiles.insert(file.filename().string());
    }
    // The file equals the segment, so decoding the segment is decoding the file. Slot k must
    // hold segment k's own picture, not a picture decoded beside it for another slot.
    const tilvex::TileImage& tile = tilvex::g_tiles[static_cast<size_t>(k)];
    decoded.push_back(tilvex::oracle::FreshDecode(segment));
    const std::string difference = tilvex::oracle::DifferenceFrom(tile, decoded.back());
    if (!difference.empty()) Fail(k, difference);
    const tilvex::Rect want{strip.cx, 0, strip.cx + tile.Width(), tile.Height()};
    if (!(tilvex::g_tileRects[static_cast<size_t>(k)] == want)) Fail(k, "misplaced in the strip");
    strip.cx += tile.Width();
    strip.cy = std::max(strip.cy, tile.Height());
  }
  if (!(result.strip == strip)) Fail(-1, "strip size");
  // A refused page leaves the empty file of the 101st segment to show where it stopped.
  if (refused) {
    const std::string stop = "page_" + std::to_string(expectedCount) + ".jpg";
    if (!deleteTemp && !ReadAll(folder / stop).empty()) Fail(expectedCount, "not left empty");
    expectedFiles.insert(stop);
  }

  if (decoded.size() >= 2) CheckDecoderOrder(segments, decoded, 1 + static_cast<int>(size % 3));
  CheckListing(page, deleteTemp, expectedStatus, decoded);
  FreeOneByOne(decoded, {data, size});

  std::error_code ec;
  std::set<std::string> found;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    found.insert(entry.path().filename().string());
  }
  if (deleteTemp && !refused && fs::exists(folder)) Fail(-1, "folder left with the delete option");
  if (!deleteTemp && found != expectedFiles) Fail(-1, "the folder holds other files than the cut");
  fs::remove_all(folder, ec);
  return 0;
}
