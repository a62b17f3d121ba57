#include "tiles/segment_decoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include "test_support.h"

namespace tilvex::test {
namespace {

// Each stream is told apart by its size; every fifth one does not decode.
std::vector<uint8_t> Stream(int k) {
  if (k % 5 == 3) return {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00};
  return EncodeJpeg(8 + k, 8 + 2 * k, k);
}

class SegmentDecoderHelpers : public ::testing::TestWithParam<int> {};

// Taken out the way the page scan does: whatever is ready after each segment, the oldest waited
// for when the decoder is full, the rest at the end.
TEST_P(SegmentDecoderHelpers, PicturesComeBackInTheOrderTheSegmentsWentIn) {
  SegmentDecoder decoder(GetParam());
  std::vector<TileImage> pictures;
  for (int k = 0; k < 40; ++k) {
    decoder.Add(Stream(k));
    while (std::optional<DecodedSegment> decoded = decoder.TakeDue()) {
      pictures.push_back(std::move(decoded->picture));
    }
    EXPECT_FALSE(decoder.Full());
  }
  while (!decoder.Empty()) pictures.push_back(std::move(decoder.TakeOldest()->picture));
  EXPECT_FALSE(decoder.TakeDue());
  EXPECT_FALSE(decoder.TakeOldest());

  ASSERT_EQ(pictures.size(), 40u);
  for (int k = 0; k < 40; ++k) {
    const TileImage& picture = pictures[static_cast<size_t>(k)];
    if (k % 5 == 3) {
      EXPECT_FALSE(picture.IsValid()) << k;
      continue;
    }
    TileImage alone;
    ASSERT_TRUE(alone.LoadFromBytes(Stream(k))) << k;
    ASSERT_TRUE(picture.IsValid()) << k;
    EXPECT_EQ(picture.Width(), 8 + k);
    EXPECT_EQ(picture.Height(), 8 + 2 * k);
    EXPECT_EQ(std::memcmp(picture.Bits(), alone.Bits(), alone.BlockSize()), 0) << k;
  }
}

// Keeping sizes alone, each thread decodes through one block of its own: the sizes are those of the
// pictures, in the same order, and no picture comes back.
TEST_P(SegmentDecoderHelpers, SizesAloneAreThoseOfThePictures) {
  SegmentDecoder decoder(GetParam(), SegmentDecoder::Keep::kSizes);
  std::vector<DecodedSegment> decoded;
  for (int k = 0; k < 40; ++k) {
    // Sizes come again after others, so a block is reused as well as replaced.
    decoder.Add(Stream(k % 7 == 6 ? k - 6 : k));
    while (std::optional<DecodedSegment> d = decoder.TakeDue()) decoded.push_back(std::move(*d));
  }
  while (!decoder.Empty()) decoded.push_back(std::move(*decoder.TakeOldest()));

  ASSERT_EQ(decoded.size(), 40u);
  for (int k = 0; k < 40; ++k) {
    const int stream = k % 7 == 6 ? k - 6 : k;
    const DecodedSegment& d = decoded[static_cast<size_t>(k)];
    EXPECT_FALSE(d.picture.IsValid()) << k;
    TileImage alone;
    const bool decodes = alone.LoadFromBytes(Stream(stream));
    EXPECT_EQ(d.size.width, decodes ? alone.Width() : 0) << k;
    EXPECT_EQ(d.size.height, decodes ? alone.Height() : 0) << k;
    EXPECT_EQ(d.size.bits, decodes ? alone.ColorBits() : 0) << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Helpers, SegmentDecoderHelpers, ::testing::Values(0, 1, 3));

// Segments still queued when the decoder goes (a scan that failed) are dropped without a wait.
TEST(SegmentDecoder, GoesWithSegmentsStillQueued) {
  SegmentDecoder decoder(1);
  for (int k = 0; k < 16 && !decoder.Full(); ++k) decoder.Add(EncodeJpeg(512, 512, k));
  EXPECT_TRUE(decoder.Full());
}

}  // namespace
}  // namespace tilvex::test
