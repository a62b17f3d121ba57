#include "imaging/jpeg_codec.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <functional>
#include <string>
#include <vector>

#include "oracles/tile_match.h"
#include "test_support.h"

namespace tilvex {
namespace {

using test::FindJpegSegment;

using Bytes = std::vector<uint8_t>;
using test::EncodeJpeg;

Bytes Text(std::string_view text) { return {text.begin(), text.end()}; }

Bytes CmykJpeg() {
  const std::vector<uint8_t> cmyk(16 * 16 * 4, 0x40);
  tjhandle tj = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  const int rc = tjCompress2(tj, cmyk.data(), 16, 0, 16, TJPF_CMYK, &out, &size, TJSAMP_444, 90, 0);
  Bytes bytes;
  if (rc == 0) bytes.assign(out, out + size);
  tjFree(out);
  tjDestroy(tj);
  return bytes;
}

// A progressive stream whose first scan claims AC coefficients for a DC scan: the header reads,
// decoding fails.
Bytes BadProgressiveScan() {
  const TileImage picture = test::MakePicture(32, 32, 4);
  tjhandle tj = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  const int rc = tjCompress2(tj, picture.Bits(), 32, picture.Stride(), 32, TJPF_BGR, &out, &size,
                             TJSAMP_444, 90, TJFLAG_BOTTOMUP | TJFLAG_PROGRESSIVE);
  Bytes bytes;
  if (rc == 0) bytes.assign(out, out + size);
  tjFree(out);
  tjDestroy(tj);
  const size_t sos = FindJpegSegment(bytes, 0xDA);
  if (sos == std::string::npos) return {};
  // Marker, length, component count, two bytes per component, then Ss, Se, Ah/Al.
  const size_t se = sos + 5 + 2 * size_t{bytes[sos + 4]} + 1;
  bytes[se] = 63;
  return bytes;
}

Bytes Declares60000Square() {
  Bytes bytes = EncodeJpeg(16, 16);
  const size_t sof = FindJpegSegment(bytes, 0xC0);
  if (sof == std::string::npos) return {};
  for (size_t at : {sof + 5, sof + 7}) {
    bytes[at] = 60000 >> 8;
    bytes[at + 1] = 60000 & 0xFF;
  }
  return bytes;
}

struct BadStream {
  const char* name;
  std::function<Bytes()> make;
};
void PrintTo(const BadStream& c, std::ostream* os) { *os << c.name; }

class JpegAfterAFailure : public testing::TestWithParam<BadStream> {};

// The decoder is kept from one stream to the next; no failure may leave it unable to decode.
TEST_P(JpegAfterAFailure, TheNextStreamStillDecodes) {
  const Bytes bad = GetParam().make();
  ASSERT_FALSE(bad.empty()) << "the fixture could not be made";
  TileImage image;
  ASSERT_FALSE(DecodeJpeg(bad, image));
  EXPECT_FALSE(image.IsValid());

  for (int round = 0; round < 2; ++round) {
    const Bytes good = EncodeJpeg(24 + round, 16, round);
    ASSERT_TRUE(DecodeJpeg(good, image)) << "round " << round;
    EXPECT_EQ(image.Width(), 24 + round);
    EXPECT_EQ(image.Height(), 16);
    EXPECT_EQ(image.ColorBits(), 24);
  }
}

INSTANTIATE_TEST_SUITE_P(
    , JpegAfterAFailure,
    testing::Values(BadStream{"JfifMarkerThenText",
                              [] {
                                Bytes bytes{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10,
                                            'J',  'F',  'I',  'F',  0x00};
                                const Bytes text = Text("<html><body>not a picture</body></html>");
                                bytes.insert(bytes.end(), text.begin(), text.end());
                                return bytes;
                              }},
                    BadStream{"NoStartOfImage", [] { return Text("GIF89a and more"); }},
                    BadStream{"MarkerOnly",
                              [] {
                                return Bytes{0xFF, 0xD8, 0xFF, 0xE0};
                              }},
                    BadStream{"CutInsideTheHeader",
                              [] {
                                Bytes bytes = EncodeJpeg(16, 16);
                                bytes.resize(40);
                                return bytes;
                              }},
                    BadStream{"CutBeforeTheScan", test::BrokenJpegHeader},
                    BadStream{"BogusHuffmanTable",
                              [] {
                                Bytes bytes = EncodeJpeg(16, 16);
                                const size_t dht = FindJpegSegment(bytes, 0xC4);
                                // Marker, length, class and id, then sixteen code counts that now
                                // add up to far more than 256.
                                for (size_t i = 0; i < 16; ++i) bytes[dht + 5 + i] = 0xFF;
                                return bytes;
                              }},
                    BadStream{"RefusedSize", Declares60000Square},
                    BadStream{"CmykRefused", CmykJpeg},
                    BadStream{"DecodeError", BadProgressiveScan}),
    [](const auto& info) { return std::string(info.param.name); });

// A stream whose first quantization table is stored under an id no frame component uses, so
// the frame asks for a table the stream never defines.
Bytes LacksItsOwnQuantizationTable() {
  Bytes bytes = EncodeJpeg(16, 16, 5);
  const size_t dqt = FindJpegSegment(bytes, 0xDB);
  if (dqt == std::string::npos || bytes[dqt + 4] != 0x00) return {};
  bytes[dqt + 4] = 0x02;
  return bytes;
}

// Each stream decodes as it would alone, whatever came before it: a decoder kept from stream to
// stream also kept the tables of the earlier ones, and lent them to a stream that lacked its own.
TEST(Jpeg, AStreamDecodesAsItWouldAloneWhateverCameBefore) {
  const Bytes earlier = EncodeJpeg(16, 16, 1);
  const Bytes lacking = LacksItsOwnQuantizationTable();
  ASSERT_FALSE(lacking.empty()) << "the fixture could not be made";
  ASSERT_FALSE(oracle::FreshDecode(lacking).picture) << "alone, the stream is refused";
  for (const Bytes& stream : {earlier, lacking, EncodeJpeg(24, 8, 2), lacking}) {
    TileImage image;
    DecodeJpeg(stream, image);
    EXPECT_EQ(oracle::DifferenceFrom(image, oracle::FreshDecode(stream)), "");
  }
}

}  // namespace
}  // namespace tilvex
