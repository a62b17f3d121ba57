/*
 * Checks that a page is cut into segments at each FF D8 FF E0 marker, however the page is split
 * into blocks. A segment runs from its marker to just before the next one or to the end of the
 * page, and bytes ahead of the first marker are dropped. Pages go through the scanner block by
 * block into a sink that collects the segments, and the result is compared with a hand-written
 * table and with the oracle's reference cut. A last test has the sink refuse a segment partway.
 */
#include "tiles/segment_scanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "oracles/oracles.h"

namespace tilvex {
namespace {

using Bytes = std::vector<uint8_t>;
// The segments by their plain definition, the same cut the page-scan fuzzer checks against.
using oracle::ReferenceSegments;

class CollectingSink : public SegmentSink {
 public:
  bool BeginSegment() override {
    // Tested before the segment is added, so a refused one leaves no trace: with stopAt 1 the
    // first call finds 0 segments and passes, the second finds 1 and is refused. A negative stopAt
    // refuses nothing.
    if (stopAt >= 0 && static_cast<int>(segments.size()) == stopAt) return false;
    segments.emplace_back();
    return true;
  }
  bool WriteSegment(std::span<const uint8_t> bytes) override {
    // Appends, so a segment that arrives in several writes is joined again; back() needs a segment
    // already begun.
    segments.back().insert(segments.back().end(), bytes.begin(), bytes.end());
    return true;
  }
  bool EndLastSegment() override {
    ++ends;
    return true;
  }

  std::vector<Bytes> segments;
  int ends = 0;
  int stopAt = -1;
};

std::vector<Bytes> ScanInBlocks(const Bytes& page, size_t blockSize) {
  CollectingSink sink;
  SegmentScanner scanner(sink);
  // blockSize must be above 0 or the loop would not advance. The last block is cut to what is
  // left, so 10 bytes in blocks of 4 go in as 4, 4 and 2; an empty page goes straight to Finish().
  for (size_t at = 0; at < page.size(); at += blockSize) {
    scanner.Feed(std::span(page).subspan(at, std::min(blockSize, page.size() - at)));
  }
  scanner.Finish();
  // The closing call comes once per page, not once per segment, and not at all when no segment was
  // begun.
  EXPECT_EQ(sink.ends, sink.segments.empty() ? 0 : 1);
  return sink.segments;
}

const uint8_t x = 'x', y = 'y', a = 'a', b = 'b', c = 'c', d = 'd';

struct ScanCase {
  const char* name;
  Bytes page;
  std::vector<Bytes> expected;
};

std::vector<ScanCase> ScanCases() {
  return {
      {"junk_before_and_byte_after_end_of_image",
       {x, 0xFF, 0xD8, 0xFF, 0xE0, a, b, 0xFF, 0xD9, y, 0xFF, 0xD8, 0xFF, 0xE0, c, d},
       {{0xFF, 0xD8, 0xFF, 0xE0, a, b, 0xFF, 0xD9, y}, {0xFF, 0xD8, 0xFF, 0xE0, c, d}}},
      {"exif_start_is_not_a_marker", {0xFF, 0xD8, 0xFF, 0xE1, a, b, 0xFF, 0xD9}, {}},
      {"exif_stays_inside_the_open_segment",
       {0xFF, 0xD8, 0xFF, 0xE0, a, 0xFF, 0xD8, 0xFF, 0xE1, b},
       {{0xFF, 0xD8, 0xFF, 0xE0, a, 0xFF, 0xD8, 0xFF, 0xE1, b}}},
      {"marker_inside_a_picture_splits_it",
       {0xFF, 0xD8, 0xFF, 0xE0, a, 0xFF, 0xD8, 0xFF, 0xE0, b, 0xFF, 0xD9, c, 0xFF, 0xD9},
       {{0xFF, 0xD8, 0xFF, 0xE0, a}, {0xFF, 0xD8, 0xFF, 0xE0, b, 0xFF, 0xD9, c, 0xFF, 0xD9}}},
      {"marker_as_the_last_four_bytes",
       {x, 0xFF, 0xD8, 0xFF, 0xE0, a, 0xFF, 0xD8, 0xFF, 0xE0},
       {{0xFF, 0xD8, 0xFF, 0xE0, a}, {0xFF, 0xD8, 0xFF, 0xE0}}},
      {"empty_page", {}, {}},
      {"three_byte_page", {0xFF, 0xD8, 0xFF}, {}},
      {"no_marker_at_all", {x, y, 0xFF, 0xD9, 0xFF}, {}},
      {"near_misses_before_a_marker",
       {0xFF, 0xFF, 0xD8, 0xFF, 0xD8, 0xFF, 0xE0, a, 0xFF, 0xD8, 0xFF, 0xFF, 0xD8, 0xFF, 0xE0},
       {{0xFF, 0xD8, 0xFF, 0xE0, a, 0xFF, 0xD8, 0xFF}, {0xFF, 0xD8, 0xFF, 0xE0}}},
      {"back_to_back_markers",
       {0xFF, 0xD8, 0xFF, 0xE0, 0xFF, 0xD8, 0xFF, 0xE0, 0xFF},
       {{0xFF, 0xD8, 0xFF, 0xE0}, {0xFF, 0xD8, 0xFF, 0xE0, 0xFF}}},
  };
}

class SegmentScannerCases : public testing::TestWithParam<ScanCase> {};

TEST_P(SegmentScannerCases, GivesTheSegmentsWhereverTheBlocksBreak) {
  const ScanCase& scan = GetParam();
  ASSERT_EQ(ReferenceSegments(scan.page), scan.expected) << "the case itself is wrong";
  // Size 1 breaks every marker between all its bytes, and the largest sizes hand over the page
  // whole. The + 1 also gives the empty page one round.
  for (size_t block = 1; block <= scan.page.size() + 1; ++block) {
    SCOPED_TRACE("block size " + std::to_string(block));
    EXPECT_EQ(ScanInBlocks(scan.page, block), scan.expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Pages, SegmentScannerCases, testing::ValuesIn(ScanCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Random pages rich in marker bytes, cut at random places, against the plain definition.
TEST(SegmentScanner, MatchesTheDefinitionOnRandomPages) {
  uint32_t state = 12345;
  auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    // The state wraps modulo 2^32, and the top byte (0 to 255) is used because the low bits of
    // such a generator repeat after short cycles. The fixed seed makes a failing round repeatable.
    return state >> 24;
  };
  const uint8_t alphabet[] = {0xFF, 0xD8, 0xE0, 0xE1, 0x00};
  for (int round = 0; round < 300; ++round) {
    Bytes page(next() % 200);
    for (auto& byte : page) byte = alphabet[next() % 5];
    // Gives 1 to 9, never 0, so blocks are both shorter and longer than the four-byte marker.
    const size_t block = 1 + next() % 9;
    SCOPED_TRACE("round " + std::to_string(round));
    EXPECT_EQ(ScanInBlocks(page, block), ReferenceSegments(page));
  }
}

TEST(SegmentScanner, StopsWhenTheSinkRefusesASegment) {
  const Bytes page{0xFF, 0xD8, 0xFF, 0xE0, a, 0xFF, 0xD8, 0xFF, 0xE0, b, 0xFF, 0xD8, 0xFF, 0xE0};
  CollectingSink sink;
  sink.stopAt = 1;
  SegmentScanner scanner(sink);
  EXPECT_FALSE(scanner.Feed(page));
  // The refusal lasts: Finish() fails too, and the first segment, though kept, gets no closing
  // call.
  EXPECT_FALSE(scanner.Finish());
  EXPECT_EQ(sink.segments, (std::vector<Bytes>{{0xFF, 0xD8, 0xFF, 0xE0, a}}));
  EXPECT_EQ(sink.ends, 0);
}

}  // namespace
}  // namespace tilvex
