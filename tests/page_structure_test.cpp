// The page's own structure: pages of every version read back as written, the tiled pictures
// assembled from their layout, and broken pages falling back to the scan with a reason.
#include "page/page_structure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "obml_sample.h"
#include "obml_writer.h"
#include "page/layout_assembly.h"
#include "page/page_images.h"
#include "platform/commands.h"
#include "test_support.h"
#include "tiles/extract.h"
#include "tiles/tile_store.h"
#include "view/tilvex_view.h"

namespace tilvex {
namespace {

using test::MakeObmlSample;
using test::ObmlSample;

// The versions differ where it matters here: 15 and 16 have a four-byte prefix and relative
// positions, 15 has no image addresses, and 6 counts them from another base. 14 is not among them
// and serves below as the unknown version.
constexpr int32_t kVersions[] = {6, 12, 13, 15, 16};

// The scan's cut, by its plain definition.
std::vector<std::vector<uint8_t>> PlainSegments(const std::vector<uint8_t>& page) {
  // A segment runs from one FF D8 FF E0 to the next, so it also takes in what lies between: in the
  // sample, tile 6's segment carries the Exif image that follows it. Bytes before the first start
  // belong to no segment, and a page without a start gives an empty list.
  std::vector<size_t> starts;
  for (size_t i = 0; i + 4 <= page.size(); ++i) {
    if (page[i] == 0xFF && page[i + 1] == 0xD8 && page[i + 2] == 0xFF && page[i + 3] == 0xE0)
      starts.push_back(i);
  }
  std::vector<std::vector<uint8_t>> segments;
  for (size_t k = 0; k < starts.size(); ++k) {
    const size_t end = k + 1 < starts.size() ? starts[k + 1] : page.size();
    segments.emplace_back(page.begin() + static_cast<std::ptrdiff_t>(starts[k]),
                          page.begin() + static_cast<std::ptrdiff_t>(end));
  }
  return segments;
}

// The tile store is global, so each test starts and ends with it reset; otherwise tiles of one
// version could be seen by the next.
class EachVersion : public testing::TestWithParam<int32_t> {
 protected:
  void SetUp() override { ResetTileStore(); }
  void TearDown() override { ResetTileStore(); }
};

INSTANTIATE_TEST_SUITE_P(Obml, EachVersion, testing::ValuesIn(kVersions),
                         [](const auto& info) { return "v" + std::to_string(info.param); });

// Compares the reader's result with the plan the page was written from, so a mistake would have to
// be in both the writer and the reader to pass.
TEST_P(EachVersion, ReadsBackExactlyAsWritten) {
  const ObmlSample sample = MakeObmlSample(GetParam());
  const test::ObmlPage& plan = sample.plan;
  const PageReadResult read = ReadPageStructure(sample.bytes);
  ASSERT_TRUE(read.page) << read.reason;
  const PageStructure& page = *read.page;
  EXPECT_EQ(page.version, plan.version);
  EXPECT_EQ(page.pageSize, (Size{plan.width, plan.height}));
  EXPECT_EQ(page.title, plan.title);
  EXPECT_EQ(page.baseUrl, plan.baseUrl);
  EXPECT_EQ(page.pageUrl, plan.pageUrl);
  EXPECT_EQ(page.addressesKnown, GetParam() != 15);

  ASSERT_EQ(page.images.size(), plan.images.size());
  const ImageKind kinds[] = {ImageKind::kPng, ImageKind::kJpeg, ImageKind::kWebp};
  for (size_t k = 0; k < plan.images.size(); ++k) {
    const PageImage& image = page.images[k];
    EXPECT_EQ(image.offset, test::ObmlImageOffset(plan, k)) << k;
    ASSERT_EQ(image.size, plan.images[k].size()) << k;
    EXPECT_EQ(0,
              std::memcmp(sample.bytes.data() + image.offset, plan.images[k].data(), image.size));
    // The blob's first byte in the plan tells its kind: 0x89 is PNG, 'R' is the start of RIFF and
    // so WebP, and the rest of the sample is JPEG.
    const bool png = plan.images[k][0] == 0x89, webp = plan.images[k][0] == 'R';
    EXPECT_EQ(image.kind, kinds[png ? 0 : webp ? 2 : 1]) << k;
    EXPECT_TRUE(image.pixels) << k;
  }
  EXPECT_EQ(page.images[0].pixels, (Size{16, 16}));
  EXPECT_EQ(page.images.back().pixels, (Size{10, 10}));

  // Every content chunk in order, with its absolute place.
  ASSERT_EQ(page.chunks.size(), plan.items.size());
  for (size_t n = 0; n < plan.items.size(); ++n) {
    const test::ObmlItem& item = plan.items[n];
    const PageChunk& chunk = page.chunks[n];
    EXPECT_EQ(chunk.type, item.type) << n;
    if (item.type == 'L' || item.type == 'S') continue;
    EXPECT_EQ(chunk.rect, (PageRect{item.x, item.y, item.width, item.height})) << n;
    EXPECT_EQ(chunk.color, item.color) << n;
    EXPECT_EQ(chunk.text, item.text) << n;
    EXPECT_EQ(chunk.id, item.id) << n;
    if (item.type == 'I') {
      // Without addresses the reader cannot tell which image is drawn, so version 15 expects -1.
      EXPECT_EQ(chunk.image, GetParam() == 15 ? -1 : item.image) << n;
    }
  }
}

// Opens the sample page in a view and runs Assemble Automatically on it.
class Assembled {
 public:
  // Opening comes first, since the command works on the open page. Results are left in the global
  // tile store as well as in the view, and the tests look at both.
  explicit Assembled(const ObmlSample& sample) {
    test::WriteFile(m_dir / "tiles.obml", sample.bytes);
    opened = m_view.Handle(PageChosen{FileChoiceFromPath(m_dir / "tiles.obml")});
    ran = m_view.Handle(Command{ID_ASSEMBLE_AUTOMATICALLY});
  }
  const AutoResult& Found() const { return m_view.AutoPictures(); }

  test::TempDir m_dir;
  // Declared before the view, which is built from it and destroyed first.
  test::FakeHost host;
  CTilvexView m_view{host};
  ExtractStatus opened = ExtractStatus::kFailed;
  bool ran = false;
};

TEST_P(EachVersion, TheTiledPicturesComeFromTheLayoutPixelForPixel) {
  const ObmlSample sample = MakeObmlSample(GetParam());
  const Assembled run(sample);
  ASSERT_EQ(run.opened, ExtractStatus::kCompleted);
  ASSERT_TRUE(run.ran);
  const test::FakeHost& host = run.host;
  const AutoResult& found = run.Found();
  if (GetParam() == 15) {
    // No addresses: nothing is placed by the layout, and the seams decide.
    for (const AutoPicture& picture : found.pictures)
      EXPECT_EQ(picture.source, PictureSource::kSeams);
    return;
  }
  ASSERT_EQ(found.pictures.size(), sample.pictures.size());
  // Only the JFIF stray, segment 2, is left over, drawn twice but apart from the tiles; the PNG,
  // WebP, Exif and bare images have no segment to report.
  EXPECT_EQ(found.unplaced, sample.strays);
  for (size_t i = 0; i < sample.pictures.size(); ++i) {
    const AutoPicture& picture = found.pictures[i];
    const ObmlSample::Picture& expected = sample.pictures[i];
    EXPECT_EQ(picture.source, PictureSource::kLayout);
    EXPECT_EQ(picture.confidence, 1.0);
    EXPECT_EQ(picture.rows, expected.rows);
    EXPECT_EQ(picture.columns, expected.columns);
    EXPECT_EQ(picture.placement, expected.placement);
    EXPECT_EQ(picture.width, expected.width);
    EXPECT_EQ(picture.height, expected.height);
  }
  EXPECT_EQ(host.statusTexts.back(),
            "Picture 1 of 2: 2 rows x 3 columns, 96 x 48 - from the page's layout");

  // The composed picture holds each tile's decoded pixels at its place.
  const ObmlSample::Picture& shown = sample.pictures[0];
  ASSERT_EQ(g_assembledImage.Width(), shown.width);
  ASSERT_EQ(g_assembledImage.Height(), shown.height);
  for (size_t n = 0; n < shown.placement.size(); ++n) {
    // Tiles are stored by slot while the placement names segments, so the slot is looked up first.
    // The loop relies on each placed segment having one.
    int32_t slot = 0;
    while (g_tileSegments[static_cast<size_t>(slot)] != shown.placement[n]) ++slot;
    const TileImage& tile = g_tiles[static_cast<size_t>(slot)];
    const int32_t left = static_cast<int32_t>(n % 3) * 32, top = static_cast<int32_t>(n / 3) * 24;
    // Row by row, because a row of the composed picture is wider than a tile's; three bytes make a
    // pixel.
    for (int32_t y = 0; y < tile.Height(); ++y) {
      ASSERT_EQ(0, std::memcmp(g_assembledImage.PixelAddress(left, top + y),
                               tile.PixelAddress(0, y), static_cast<size_t>(tile.Width()) * 3))
          << "place " << n << " row " << y;
    }
  }
}

// Holds the scan to the plain definition above, whatever the version: the tile files have the same
// bytes as its segments and are numbered from 0.
TEST_P(EachVersion, TheScanCutsThePageAsBefore) {
  const ObmlSample sample = MakeObmlSample(GetParam());
  const test::TempDir dir;
  const std::string path = dir / "tiles.obml";
  test::WriteFile(path, sample.bytes);
  test::FakeHost host;
  ASSERT_EQ(ExtractImages(path, false, host).status, ExtractStatus::kCompleted);
  const auto segments = PlainSegments(sample.bytes);
  ASSERT_EQ(g_tileCount, static_cast<int32_t>(segments.size()));
  for (size_t k = 0; k < segments.size(); ++k)
    EXPECT_EQ(test::ReadFile(dir / ("tiles/tiles_" + std::to_string(k) + ".jpg")), segments[k]);
}

// Here the files are whole blobs from the image chunk, not the scan's segments, so there are 15 of
// them, and each extension follows the image's kind.
TEST_P(EachVersion, SaveAllImagesWritesEachImageExactlyAndWhereItIsDrawn) {
  const ObmlSample sample = MakeObmlSample(GetParam());
  const test::TempDir dir;
  const std::string path = dir / "tiles.obml";
  test::WriteFile(path, sample.bytes);
  const SaveImagesResult saved = SaveAllImages(path, dir / "out");
  ASSERT_EQ(saved.failure, std::nullopt);
  EXPECT_TRUE(saved.structured) << saved.fallbackReason;
  ASSERT_EQ(saved.images.size(), sample.plan.images.size());
  for (size_t k = 0; k < saved.images.size(); ++k) {
    const SavedImage& image = saved.images[k];
    EXPECT_EQ(image.file, dir / ("out/tiles_" + std::to_string(k) + "." +
                                 std::string(ImageExtension(image.kind))));
    EXPECT_EQ(test::ReadFile(image.file), sample.plan.images[k]) << k;
    // Built in item order; the JFIF stray, image 3, has two places. Version 15 knows no addresses,
    // so its list stays empty for each image.
    std::vector<PageRect> drawn;
    if (GetParam() != 15) {
      for (const test::ObmlItem& item : sample.plan.items) {
        if (item.type == 'I' && item.image == static_cast<int32_t>(k))
          drawn.push_back({item.x, item.y, item.width, item.height});
      }
    }
    EXPECT_EQ(image.drawn, drawn) << k;
  }
  EXPECT_EQ(saved.images[0].file, dir / "out/tiles_0.png");
  EXPECT_EQ(saved.images.back().file, dir / "out/tiles_14.webp");
}

TEST(SaveAllImagesCommand, AsksForAFolderWritesTheImagesAndSaysHowItWent) {
  ResetTileStore();
  const test::TempDir dir;
  test::WriteFile(dir / "good.obml", MakeObmlSample(13).bytes);
  std::vector<uint8_t> odd = MakeObmlSample(13).bytes;
  // One byte after the end makes the size in the header disagree with the file, so the structure
  // is refused while the images are still there for the scan.
  odd.push_back(0);
  test::WriteFile(dir / "odd.obml", odd);
  test::FakeHost host;
  CTilvexView view(host);
  EXPECT_FALSE(view.Handle(Command{ID_SAVE_ALL_IMAGES})) << "no page open";

  view.Handle(PageChosen{FileChoiceFromPath(dir / "good.obml")});
  EXPECT_TRUE(view.Handle(Command{ID_SAVE_ALL_IMAGES}));  // cancelled: nothing happens
  EXPECT_EQ(host.folderCaptions, std::vector<std::string>{"Save All Images"});
  EXPECT_FALSE(std::filesystem::exists(dir / "good-images"));
  host.folderAnswer = dir / "all";
  EXPECT_TRUE(view.Handle(Command{ID_SAVE_ALL_IMAGES}));
  EXPECT_EQ(host.statusTexts.back(), "Saved 15 images to " + (dir / "all"));
  EXPECT_EQ(test::ReadFile(dir / "all/good_0.png"), MakeObmlSample(13).plan.images[0]);

  view.Handle(PageChosen{FileChoiceFromPath(dir / "odd.obml")});
  EXPECT_TRUE(view.Handle(Command{ID_SAVE_ALL_IMAGES}));
  // Eleven, not 15: the scan finds the ten tiles and the JFIF stray. Only the start of the status
  // is compared, as the reason goes on after it.
  EXPECT_TRUE(host.statusTexts.back().starts_with(
      "Saved 11 images to " + (dir / "all") +
      " - the scan's segments: the page's structure does not read (the header gives "))
      << host.statusTexts.back();

  // A folder that cannot be made: a message naming the file.
  test::WriteFile(dir / "plain", {1});
  // plain is a file, so no folder can be made under it. The message names the first file, a .jpg
  // because the odd page is saved as segments.
  host.folderAnswer = dir / "plain/sub";
  EXPECT_TRUE(view.Handle(Command{ID_SAVE_ALL_IMAGES}));
  ASSERT_FALSE(host.messages.empty());
  EXPECT_TRUE(
      host.messages.back().starts_with("Could not write file : " + (dir / "plain/sub/odd_0.jpg")))
      << host.messages.back();
  ResetTileStore();
}

TEST(LayoutAssembly, TilesDrawnScaledAreComposedAtTheirPixelSizeInTheLayoutsOrder) {
  ResetTileStore();
  // Scale 2 draws a 32 x 24 tile at 64 x 48, yet the composed picture must stay 96 x 48, the sum
  // of the tiles' own pixels.
  const ObmlSample sample = MakeObmlSample(16, 2);
  const Assembled run(sample);
  ASSERT_TRUE(run.ran);
  const AutoPicture& picture = run.Found().pictures.at(0);
  EXPECT_EQ(picture.source, PictureSource::kLayout);
  EXPECT_EQ(picture.placement, sample.pictures[0].placement);
  EXPECT_EQ(g_assembledImage.Width(), 96);
  EXPECT_EQ(g_assembledImage.Height(), 48);
  ResetTileStore();
}

TEST(LayoutAssembly, OnlyCompleteRowsUnderTheFirstMakeAPictureAndAStrayBesideItStaysOut) {
  // Five 10 x 10 tiles: a 2 x 2 grid, a stray that continues its first row, and a gap under it.
  PageStructure page;
  const PageRect rects[] = {
      {0, 0, 10, 10}, {10, 0, 10, 10}, {20, 0, 10, 10}, {0, 10, 10, 10}, {10, 10, 10, 10}};
  std::vector<uint64_t> starts;
  // Each start equals the image's offset, so segment k and image k are the same tile and the
  // placement below can be read as indices of rects.
  for (int32_t k = 0; k < 5; ++k) {
    page.images.push_back({.offset = 100u * static_cast<uint64_t>(k) + 2, .size = 90});
    page.chunks.push_back({.type = 'I', .rect = rects[k], .image = k});
    starts.push_back(100u * static_cast<uint64_t>(k) + 2);
  }
  // The first row holds three tiles but the second only two, so the third column goes, and tile 2
  // with it.
  const auto pictures = PicturesFromLayout(page, starts, [](int32_t) {
    return std::optional(Size{10, 10});
  });
  ASSERT_EQ(pictures.size(), 1u);
  EXPECT_EQ(pictures[0].placement, (std::vector<int32_t>{0, 1, 3, 4}));
  EXPECT_EQ(pictures[0].columns, 2);
}

// One way to damage a page. The reason is only a part of the expected message, so the words around
// it are free to change.
struct BrokenCase {
  const char* name;
  // Changes a good version 16 page.
  void (*breakIt)(std::vector<uint8_t>& bytes, const ObmlSample& sample);
  const char* reason;
};

// Where the first content chunk of that type starts in the good page.
size_t FirstChunk(const ObmlSample& sample, char type) {
  // The offset is looked up in the sample's own bytes, which the damage never touches, since it
  // works on a copy.
  const PageReadResult read = ReadPageStructure(sample.bytes);
  for (const PageChunk& chunk : read.page->chunks) {
    if (chunk.type == type) return static_cast<size_t>(chunk.offset);
  }
  return sample.bytes.size();
}

// The address of the first image chunk (v16: after its type, position, size and colour).
size_t FirstAddress(const ObmlSample& sample) { return FirstChunk(sample, 'I') + 1 + 5 + 5 + 4; }

// In version 16 the prefix takes bytes 0 to 3, the size field bytes 4 to 6, and the version is
// byte 7, which is where the fixed indices below come from. The lambdas capture nothing, so they
// convert to plain function pointers.
const BrokenCase kBroken[] = {
    {"TruncatedHeader", [](std::vector<uint8_t>& b, const ObmlSample&) { b.resize(12); },
     "bytes after its size field"},
    {"HeaderCutInTheTitle",
     [](std::vector<uint8_t>& b, const ObmlSample&) {
       // Twenty bytes end right after the title's length, so the title itself is missing.
       b.resize(20);
       // The size field becomes 20 - 7 = 13 to agree with the shorter file; otherwise the page
       // would be refused for its size and not for its header.
       const size_t after = b.size() - 7;
       b[4] = 0;
       b[5] = 0;
       b[6] = static_cast<uint8_t>(after);
     },
     "the header breaks off"},
    {"ChunkSizePastTheEnd",
     [](std::vector<uint8_t>& b, const ObmlSample& s) {
       // The image chunk's data size, one more than the file holds.
       const size_t data = test::ObmlImageOffset(s.plan, 0) - 2;
       // data goes back over the first blob's two length bytes to the start of the chunk's data;
       // the chunk's three-byte size ends there.
       const size_t size = b.size() - data + 1;
       b[data - 3] = static_cast<uint8_t>(size >> 16);
       b[data - 2] = static_cast<uint8_t>(size >> 8);
       b[data - 1] = static_cast<uint8_t>(size);
     },
     "runs past the end of the file"},
    {"AddressOutsideTheImageChunk",
     [](std::vector<uint8_t>& b, const ObmlSample& s) { b[FirstAddress(s)] = 0x7F; },
     "outside the images of the 'S' chunk"},
    {"AddressBetweenImages",
     // The first image drawn is the first of the chunk: its address is 0.
     [](std::vector<uint8_t>& b, const ObmlSample& s) { b[FirstAddress(s) + 2] = 1; },
     "where no image of the 'S' chunk starts"},
    {"UnknownChunkType",
     [](std::vector<uint8_t>& b, const ObmlSample& s) { b[FirstChunk(s, 'L')] = 'Q'; },
     "unknown chunk type 'Q'"},
    {"UnknownVersion", [](std::vector<uint8_t>& b, const ObmlSample&) { b[7] = 14; },
     "version 14 is not one Tilvex can read"},
};

class BrokenPage : public testing::TestWithParam<BrokenCase> {
 protected:
  void SetUp() override { ResetTileStore(); }
  void TearDown() override { ResetTileStore(); }
};

INSTANTIATE_TEST_SUITE_P(Obml, BrokenPage, testing::ValuesIn(kBroken),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(BrokenPage, FallsBackToTheScanAndSaysWhy) {
  const ObmlSample sample = MakeObmlSample(16);
  std::vector<uint8_t> bytes = sample.bytes;
  GetParam().breakIt(bytes, sample);
  const PageReadResult read = ReadPageStructure(bytes);
  ASSERT_FALSE(read.page);
  EXPECT_NE(read.reason.find(GetParam().reason), std::string::npos) << read.reason;

  const test::TempDir dir;
  const std::string path = dir / "broken.obml";
  test::WriteFile(path, bytes);
  const SaveImagesResult saved = SaveAllImages(path, dir / "out");
  EXPECT_EQ(saved.failure, std::nullopt);
  EXPECT_FALSE(saved.structured);
  EXPECT_EQ(saved.fallbackReason, read.reason);
  const auto segments = PlainSegments(bytes);
  ASSERT_EQ(saved.images.size(), segments.size());
  // The two pages cut short have no JPEG left, so there both sides are empty and the loop does not
  // run.
  for (size_t k = 0; k < segments.size(); ++k) {
    EXPECT_EQ(saved.images[k].file, dir / ("out/broken_" + std::to_string(k) + ".jpg"));
    EXPECT_EQ(test::ReadFile(saved.images[k].file), segments[k]) << k;
    EXPECT_TRUE(saved.images[k].drawn.empty());
  }

  // The seams alone assemble it.
  test::FakeHost host;
  CTilvexView view(host);
  view.Handle(PageChosen{FileChoiceFromPath(path)});
  // A page cut down to its header has no tiles to assemble, so the command may be refused; the
  // sources are checked only when it ran.
  if (view.Handle(Command{ID_ASSEMBLE_AUTOMATICALLY})) {
    for (const AutoPicture& picture : view.AutoPictures().pictures)
      EXPECT_EQ(picture.source, PictureSource::kSeams);
  }
}

// The first bytes alone refuse a page whose version is unknown or that starts as no version does,
// so that such a page is not read whole; each version's own page passes.
TEST(PageStructure, ItsFirstBytesTellAPageThatCannotRead) {
  // Gives a view into the vector, which must outlive it; a page shorter than the probe is taken
  // whole.
  const auto head = [](const std::vector<uint8_t>& bytes) {
    return std::span(bytes).first(std::min(bytes.size(), kVersionProbeBytes));
  };
  for (int32_t version : kVersions) {
    std::vector<uint8_t> bytes = MakeObmlSample(version).bytes;
    EXPECT_TRUE(StartsAsAKnownVersion(head(bytes))) << version;
    const bool prefixed = version >= 15;
    ASSERT_EQ(ReadPageStructure(bytes).page.has_value(), true) << version;
    // Another version byte, and the page without (or with) its dummy prefix.
    std::vector<uint8_t> unknown = bytes;
    // The version byte follows the three-byte size: index 3, or 7 behind the prefix.
    unknown[prefixed ? 7 : 3] = 14;
    EXPECT_FALSE(StartsAsAKnownVersion(head(unknown))) << version;
    EXPECT_FALSE(ReadPageStructure(unknown).page) << version;
    std::vector<uint8_t> moved = bytes;
    // Each version gets the start of the other kind: 15 and 16 lose the prefix, and the older ones
    // gain it. The version byte keeps its value, so its place after the wrong start must be enough
    // to refuse the page.
    if (prefixed) {
      moved.erase(moved.begin(), moved.begin() + 4);
    } else {
      moved.insert(moved.begin(), {0x02, 0xD3, 0x55, 0x10});
    }
    EXPECT_EQ(StartsAsAKnownVersion(head(moved)), false) << version;
    EXPECT_FALSE(ReadPageStructure(moved).page) << version;
  }
  const std::vector<uint8_t> scanOnly = test::ReadFile(TILVEX_DEMO_PAGE);
  EXPECT_FALSE(StartsAsAKnownVersion(head(scanOnly)));
  // Too few bytes to tell: left to the reader.
  EXPECT_TRUE(StartsAsAKnownVersion(std::vector<uint8_t>{0x00, 0x01}));
}

TEST(ImageChunk, BeforeAnyOtherContentIsToldFromLinkRegionsByItsData) {
  test::ObmlPage plan;
  // With no metadata the image chunk comes straight after the header, where the link regions would
  // otherwise be near; both are an 'S', a three-byte size and data, so the type alone does not
  // tell them apart.
  plan.metadata = false;
  plan.images = {test::PngHeaderOnly(4, 4), test::EncodeJpeg(8, 8)};
  plan.items = {{.type = 'S'}, {.type = 'I', .width = 4, .height = 4, .image = 1}};
  const PageReadResult read = ReadPageStructure(test::WriteObmlPage(plan));
  ASSERT_TRUE(read.page) << read.reason;
  EXPECT_EQ(read.page->images.size(), 2u);
  EXPECT_EQ(read.page->chunks.at(1).image, 1);

  // Link regions that read as images too leave two image chunks: refused, not guessed.
  plan.metadata = true;
  // Read as a blob, this is a length of 2 and then FF D8, the start of a JPEG, so the regions pass
  // for an image chunk.
  plan.linkRegions = {0x00, 0x02, 0xFF, 0xD8};
  const PageReadResult twice = ReadPageStructure(test::WriteObmlPage(plan));
  ASSERT_FALSE(twice.page);
  EXPECT_NE(twice.reason.find("a second image chunk"), std::string::npos) << twice.reason;
}

TEST(RelativePositions, ThatAddUpPastAnyPageAreRefused) {
  test::ObmlPage plan;
  plan.items.assign(300, {.type = 'B', .width = 1, .height = 1});
  std::vector<uint8_t> bytes = test::WriteObmlPage(plan);
  const PageReadResult good = ReadPageStructure(bytes);
  ASSERT_TRUE(good.page) << good.reason;
  // Each box steps down by the largest medium: the 257th lies past 2^31.
  for (const PageChunk& chunk : good.page->chunks) {
    if (chunk.type != 'B') continue;
    const auto y = static_cast<size_t>(chunk.offset) + 1 + 2;
    // 0x7FFFFF is 8388607: 256 of them make 2147483392, just below 2^31, and one more passes it.
    // The sum must be refused and not wrap to a negative place.
    bytes[y] = 0x7F;
    bytes[y + 1] = 0xFF;
    bytes[y + 2] = 0xFF;
  }
  const PageReadResult read = ReadPageStructure(bytes);
  ASSERT_FALSE(read.page);
  EXPECT_NE(read.reason.find("is placed outside any page"), std::string::npos) << read.reason;
}

TEST(ImageHeaders, GiveTheKindAndThePixelSize) {
  // Unequal sides show up a swapped width and height. At 300 x 2 the WebP width less one, 299,
  // does not fit in one byte, so its bits reach into the second. Two streams are cut so that the
  // kind is clear but the size is not, which must give a kind and no size.
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    std::optional<ImageKind> kind;
    std::optional<Size> pixels;
  } cases[] = {
      {"jfif", test::EncodeJpeg(33, 17), ImageKind::kJpeg, Size{33, 17}},
      {"exif", test::JpegWithExif(test::EncodeJpeg(8, 9)), ImageKind::kJpeg, Size{8, 9}},
      {"tables first", test::JpegWithoutJfif(test::EncodeJpeg(5, 6)), ImageKind::kJpeg, Size{5, 6}},
      {"png", test::PngHeaderOnly(640, 1), ImageKind::kPng, Size{640, 1}},
      {"webp lossless", test::WebpLosslessHeaderOnly(300, 2), ImageKind::kWebp, Size{300, 2}},
      {"jpeg cut before its frame",
       {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10},
       ImageKind::kJpeg,
       std::nullopt},
      {"png without IHDR",
       {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A},
       ImageKind::kPng,
       std::nullopt},
      {"text", {'h', 'e', 'l', 'l', 'o'}, std::nullopt, std::nullopt},
      {"nothing", {}, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto kind = ImageKindOf(c.bytes);
    EXPECT_EQ(kind, c.kind) << c.name;
    if (kind) {
      EXPECT_EQ(ImagePixelSize(*kind, c.bytes), c.pixels) << c.name;
    }
  }
}

}  // namespace
}  // namespace tilvex
