// The JPEG kinds a page can hold, made by libjpeg-turbo's own tools (jpeg_corpus/make_corpus.sh):
// each decodes to the pixels libjpeg's djpeg gives, or is refused for its reason, alone and in a
// page between two good pictures, where nothing after it may change.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "imaging/jpeg_codec.h"
#include "oracles/oracles.h"
#include "oracles/tile_match.h"
#include "test_support.h"
#include "tiles/extract.h"
#include "tiles/tile_store.h"

namespace tilvex {
namespace {

using Bytes = std::vector<uint8_t>;

const std::string kCorpus = TILVEX_JPEG_CORPUS;

struct CorpusCase {
  const char* name;
  // The size it decodes to; 0 x 0 when it is refused.
  int width = 0;
  int height = 0;
  // Part of the reason it is refused.
  const char* refusal = "";
};
void PrintTo(const CorpusCase& c, std::ostream* os) { *os << c.name; }

Bytes CorpusFile(const std::string& name) { return test::ReadFile(kCorpus + "/" + name + ".jpg"); }

// A binary PGM or PPM, grey widened to RGB.
oracle::Picture ReadPnm(const std::string& path) {
  const Bytes file = test::ReadFile(path);
  size_t at = 2;
  auto number = [&] {
    while (at < file.size() && std::isspace(file[at])) ++at;
    int value = 0;
    while (at < file.size() && std::isdigit(file[at])) value = value * 10 + (file[at++] - '0');
    return value;
  };
  const bool grey = file.size() > 2 && file[1] == '5';
  oracle::Picture picture{number(), number(), {}};
  number();  // the largest sample, 255
  ++at;
  for (size_t i = at; i < file.size(); ++i) {
    for (int copies = grey ? 3 : 1; copies > 0; --copies) picture.rgb.push_back(file[i]);
  }
  return picture;
}

class JpegCorpus : public testing::TestWithParam<CorpusCase> {
 protected:
  void TearDown() override { ResetTileStore(); }
};

TEST_P(JpegCorpus, DecodesAsLibjpegDoesOrIsRefusedWithItsReason) {
  const CorpusCase& c = GetParam();
  const Bytes stream = CorpusFile(c.name);
  ASSERT_FALSE(stream.empty()) << c.name << " is missing";
  TileImage image;
  const bool decoded = DecodeJpeg(stream, image);
  const oracle::Decoded alone = oracle::FreshDecode(stream);
  if (c.width == 0) {
    EXPECT_FALSE(decoded);
    ASSERT_FALSE(alone.picture);
    EXPECT_NE(alone.refusal.find(c.refusal), std::string::npos) << alone.refusal;
    return;
  }
  ASSERT_TRUE(decoded);
  EXPECT_EQ(image.Width(), c.width);
  EXPECT_EQ(image.Height(), c.height);
  // libjpeg's djpeg and the program, through TurboJPEG, give the same pixels.
  const oracle::Picture djpeg = ReadPnm(kCorpus + "/" + c.name + ".pnm");
  ASSERT_EQ(djpeg.rgb.size(), size_t{3} * c.width * c.height);
  EXPECT_EQ(oracle::DifferenceFrom(image, {djpeg, {}}), "");
}

// Scans the page A + stream + B: every segment must load as it decodes alone, and B last.
void ExpectNothingLostAround(const Bytes& stream) {
  const Bytes before = test::EncodeJpeg(20, 12, 1);
  const Bytes after = test::EncodeJpeg(28, 14, 2);
  const Bytes page = test::Concat({{'<', 'p', '>'}, before, stream, after});
  test::TempDir dir;
  test::FakeHost host;
  test::WriteFile(dir / "site.obml", page);
  ASSERT_EQ(ExtractImages(dir / "site.obml", false, host).status, ExtractStatus::kCompleted);
  const std::vector<Bytes> segments = oracle::ReferenceSegments(page);
  ASSERT_EQ(g_tileCount, static_cast<int32_t>(segments.size()));
  for (size_t k = 0; k < segments.size(); ++k) {
    EXPECT_EQ(oracle::DifferenceFrom(g_tiles[k], oracle::FreshDecode(segments[k])), "")
        << "image " << k;
  }
  const TileImage& last = g_tiles[segments.size() - 1];
  EXPECT_EQ(oracle::DifferenceFrom(last, oracle::FreshDecode(after)), "") << "the picture after";
  EXPECT_TRUE(host.messages.empty());
}

TEST_P(JpegCorpus, InAPageLosesNoPictureAfterIt) {
  const CorpusCase& c = GetParam();
  const Bytes stream = CorpusFile(c.name);
  ASSERT_FALSE(stream.empty());
  ExpectNothingLostAround(stream);
  // The picture's own place: as it decodes, or an empty image.
  if (oracle::ReferenceSegments(stream).size() == 1) {
    EXPECT_EQ(g_tiles[1].Width(), c.width);
    EXPECT_EQ(g_tiles[1].IsValid(), c.width != 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    , JpegCorpus,
    testing::Values(
        CorpusCase{"baseline_444", 48, 32}, CorpusCase{"baseline_422", 48, 32},
        CorpusCase{"baseline_420", 48, 32}, CorpusCase{"baseline_440", 48, 32},
        CorpusCase{"odd_size_420", 45, 31}, CorpusCase{"grey", 48, 32},
        CorpusCase{"optimized_huffman", 48, 32}, CorpusCase{"progressive_420", 48, 32},
        CorpusCase{"progressive_444", 48, 32}, CorpusCase{"progressive_grey", 48, 32},
        CorpusCase{"progressive_422_by_jpegtran", 48, 32}, CorpusCase{"restart_every_row", 48, 32},
        CorpusCase{"restart_every_block", 48, 32}, CorpusCase{"arithmetic", 48, 32},
        CorpusCase{"arithmetic_progressive", 48, 32}, CorpusCase{"jfif_rgb_thumbnail", 48, 32},
        CorpusCase{"jfxx_jpeg_thumbnail", 48, 32}, CorpusCase{"exif_in_jfif", 48, 32},
        // Its thumbnail's FF D8 FF E0 splits it in a page: see the test below.
        CorpusCase{"exif_jfif_thumbnail", 48, 32}, CorpusCase{"twelve_bit", 0, 0, "precision 12"},
        CorpusCase{"cmyk", 0, 0, "CMYK"}, CorpusCase{"ycck", 0, 0, "CMYK"}),
    [](const auto& info) { return std::string(info.param.name); });

// A JFIF thumbnail inside EXIF starts a segment of its own: the head before it is refused, the
// thumbnail decodes, and the main picture's scan after it belongs to the thumbnail's segment.
TEST(JpegCorpusInAPage, AJfifThumbnailInsideExifSplitsThePicture) {
  const Bytes stream = CorpusFile("exif_jfif_thumbnail");
  ASSERT_EQ(oracle::ReferenceSegments(stream).size(), 2u);
  ExpectNothingLostAround(stream);
  EXPECT_FALSE(g_tiles[1].IsValid());
  EXPECT_EQ(g_tiles[2].Width(), 8);
  EXPECT_EQ(g_tiles[2].Height(), 8);
  ResetTileStore();
}

// Offsets of every marker: those before the scan and those inside it (restarts, later scans,
// the end of the image); not stuffed FF 00 nor fill bytes.
std::vector<size_t> MarkerOffsets(const Bytes& jpeg) {
  std::vector<size_t> offsets;
  for (size_t i = 0; i + 1 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] != 0x00 && jpeg[i + 1] != 0xFF) offsets.push_back(i);
  }
  return offsets;
}

class JpegCutAtEveryMarker : public testing::TestWithParam<const char*> {
 protected:
  void TearDown() override { ResetTileStore(); }
};

// Cut before its first scan, a stream is refused; cut anywhere after, it decodes at full size
// (the rest grey) with a warning. Either way the picture after it is untouched.
TEST_P(JpegCutAtEveryMarker, IsRefusedOrDecodesAndLosesNothingAfterIt) {
  const Bytes stream = CorpusFile(GetParam());
  const size_t scan = test::FindJpegSegment(stream, 0xDA);
  ASSERT_NE(scan, std::string::npos);
  const TileImage whole = [&] {
    TileImage image;
    DecodeJpeg(stream, image);
    return image;
  }();
  for (const size_t cut : MarkerOffsets(stream)) {
    // The page marker itself is the least a segment holds.
    if (cut < oracle::kPageMarker.size()) continue;
    SCOPED_TRACE("cut at " + std::to_string(cut));
    const Bytes head(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut));
    TileImage image;
    if (cut <= scan) {
      EXPECT_FALSE(DecodeJpeg(head, image));
    } else {
      ASSERT_TRUE(DecodeJpeg(head, image));
      EXPECT_EQ(image.Width(), whole.Width());
      EXPECT_EQ(image.Height(), whole.Height());
    }
    ExpectNothingLostAround(head);
    ResetTileStore();
  }
}

INSTANTIATE_TEST_SUITE_P(, JpegCutAtEveryMarker,
                         testing::Values("baseline_420", "progressive_420", "restart_every_row",
                                         "arithmetic_progressive", "exif_in_jfif"));

}  // namespace
}  // namespace tilvex
