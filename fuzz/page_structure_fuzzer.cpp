// The page's structure reader on two kinds of input, picked by the first byte.
// Even: the rest is a page as it comes. Whatever the reader accepts must hold together: every
// image it reports is a byte range of the input, right after a length that gives its size, and
// starts as its kind does; images follow each other without overlap; every image chunk draws an
// image that exists. What it refuses has a reason. The layout's pictures use each segment once.
// Odd: the rest is read as the plan of a page (version, texts, boxes, fields, links, images, image
// chunks) that the tests' own writer makes; it must read back exactly as written.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "obml_writer.h"
#include "page/layout_assembly.h"
#include "page/page_structure.h"

namespace {

using tilvex::PageReadResult;
using tilvex::PageStructure;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "page structure oracle: %s\n", what.c_str());
  std::abort();
}

// The kind by its signature, written here apart from the reader: 0 JPEG, 1 PNG, 2 WebP, -1 none.
int KindOf(std::span<const uint8_t> b) {
  static const uint8_t png[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (b.size() >= 2 && b[0] == 0xFF && b[1] == 0xD8) return 0;
  if (b.size() >= 8 && std::equal(png, png + 8, b.begin())) return 1;
  if (b.size() >= 12 && std::equal(b.begin(), b.begin() + 4, "RIFF") &&
      std::equal(b.begin() + 8, b.begin() + 12, "WEBP"))
    return 2;
  return -1;
}

void CheckAccepted(std::span<const uint8_t> input, const PageStructure& page) {
  uint64_t previousEnd = 0;
  for (size_t k = 0; k < page.images.size(); ++k) {
    const auto& image = page.images[k];
    const std::string which = "image " + std::to_string(k);
    if (image.offset < 2 || image.offset > input.size() ||
        image.size > input.size() - image.offset) {
      Fail(which + " is not a byte range of the input");
    }
    if (image.offset - 2 < previousEnd) Fail(which + " overlaps the one before");
    previousEnd = image.offset + image.size;
    const uint32_t length = (uint32_t{input[image.offset - 2]} << 8) | input[image.offset - 1];
    if (length != image.size) Fail(which + " is not the size its length gives");
    const auto bytes = input.subspan(image.offset, image.size);
    if (KindOf(bytes) != static_cast<int>(image.kind)) Fail(which + " is not of its kind");
  }
  for (const auto& chunk : page.chunks) {
    if (chunk.type != 'I') continue;
    if (chunk.image >= static_cast<int32_t>(page.images.size()) || chunk.image < -1)
      Fail("an image chunk draws an image that does not exist");
    if (!page.addressesKnown && chunk.image != -1)
      Fail("an image placed in a version without addresses");
  }
  // The layout's pictures, with every segment taken as a decoded 8 x 8 image.
  const auto starts = tilvex::SegmentStarts(input);
  const auto pictures = tilvex::PicturesFromLayout(page, starts, [](int32_t) {
    return std::optional(tilvex::Size{8, 8});
  });
  std::set<int32_t> used;
  for (const auto& picture : pictures) {
    if (picture.placement.size() != static_cast<size_t>(picture.rows * picture.columns) ||
        picture.placement.size() < 2)
      Fail("a picture of the layout is not a full grid of two or more");
    for (int32_t segment : picture.placement) {
      if (segment < 0 || static_cast<size_t>(segment) >= starts.size())
        Fail("a picture of the layout names no segment");
      if (!used.insert(segment).second) Fail("a segment in two places of the layout");
    }
  }
}

std::string Text(FuzzedDataProvider& in) { return in.ConsumeRandomLengthString(40); }

tilvex::test::ObmlPage PlanPage(FuzzedDataProvider& in) {
  static const int32_t versions[] = {6, 12, 13, 15, 16};
  tilvex::test::ObmlPage page;
  page.version = in.PickValueInArray(versions);
  page.width = in.ConsumeIntegralInRange<int32_t>(0, 32767);
  page.height = in.ConsumeIntegralInRange<int32_t>(0, 0x7FFFFF);
  page.title = Text(in);
  page.baseUrl = Text(in);
  page.pageUrl = Text(in);
  page.metadata = in.ConsumeBool();
  const auto images = in.ConsumeIntegralInRange<size_t>(0, 6);
  for (size_t k = 0; k < images; ++k) {
    static const std::vector<uint8_t> starts[] = {
        {0xFF, 0xD8, 0xFF, 0xE0},
        {0xFF, 0xD8, 0xFF, 0xDB},
        {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A},
        {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'}};
    std::vector<uint8_t> bytes = in.PickValueInArray(starts);
    const auto rest = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 300));
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    page.images.push_back(std::move(bytes));
  }
  static const char types[] = {'B', 'T', 'F', 'L', 'I', 'S'};
  const auto items = in.ConsumeIntegralInRange<size_t>(0, 12);
  // Relative steps must fit their fields: keep positions where any step between two does.
  for (size_t n = 0; n < items; ++n) {
    tilvex::test::ObmlItem item;
    item.type = in.PickValueInArray(types);
    if (item.type == 'I' && images == 0) continue;
    item.x = in.ConsumeIntegralInRange<int32_t>(-16000, 16000);
    item.y = in.ConsumeIntegralInRange<int32_t>(-4000000, 4000000);
    item.width = in.ConsumeIntegralInRange<int32_t>(0, 32767);
    item.height = in.ConsumeIntegralInRange<int32_t>(0, 0x7FFFFF);
    item.color = in.ConsumeIntegral<uint32_t>();
    item.text = Text(in);
    item.id = Text(in);
    item.image = static_cast<int32_t>(in.ConsumeIntegralInRange<size_t>(0, images - (images > 0)));
    page.items.push_back(item);
  }
  // One image chunk: the writer puts it at the end unless an item does.
  bool placed = false;
  std::erase_if(page.items, [&placed](const auto& item) {
    if (item.type != 'S') return false;
    const bool extra = placed;
    placed = true;
    return extra;
  });
  return page;
}

void CheckWritten(const tilvex::test::ObmlPage& plan) {
  const std::vector<uint8_t> bytes = tilvex::test::WriteObmlPage(plan);
  const PageReadResult read = tilvex::ReadPageStructure(bytes);
  if (!read.page) Fail("a written page does not read: " + read.reason);
  if (!tilvex::StartsAsAKnownVersion(
          std::span(bytes).first(std::min(bytes.size(), tilvex::kVersionProbeBytes))))
    Fail("a written page's first bytes refuse it");
  const PageStructure& page = *read.page;
  CheckAccepted(bytes, page);
  if (page.version != plan.version || page.pageSize.cx != plan.width ||
      page.pageSize.cy != plan.height || page.title != plan.title || page.baseUrl != plan.baseUrl ||
      page.pageUrl != plan.pageUrl)
    Fail("the header does not read back as written");
  if (page.images.size() != plan.images.size()) Fail("not the images written");
  for (size_t k = 0; k < plan.images.size(); ++k) {
    const auto& image = page.images[k];
    if (image.size != plan.images[k].size() ||
        !std::equal(plan.images[k].begin(), plan.images[k].end(), bytes.begin() + image.offset))
      Fail("image " + std::to_string(k) + " does not read back as written");
  }
  // The image chunk is checked by its images: an empty one before any other content reads
  // as the metadata's link regions, which hold nothing either.
  std::vector<tilvex::PageChunk> chunks;
  for (const auto& chunk : page.chunks) {
    if (chunk.type != 'S') chunks.push_back(chunk);
  }
  std::vector<tilvex::test::ObmlItem> items;
  for (const auto& item : plan.items) {
    if (item.type != 'S') items.push_back(item);
  }
  if (chunks.size() != items.size()) Fail("not the chunks written");
  for (size_t n = 0; n < items.size(); ++n) {
    const auto& item = items[n];
    const auto& chunk = chunks[n];
    const std::string which = "chunk " + std::to_string(n) + " " + item.type;
    if (chunk.type != item.type) Fail(which + ": another type");
    if (item.type == 'L') continue;
    if (chunk.rect.x != item.x || chunk.rect.y != item.y || chunk.rect.width != item.width ||
        chunk.rect.height != item.height || chunk.color != item.color)
      Fail(which + ": another place or colour");
    if ((item.type == 'T' || item.type == 'F') && chunk.text != item.text)
      Fail(which + ": another text");
    if (item.type == 'F' && chunk.id != item.id) Fail(which + ": another id");
    if (item.type == 'I' && chunk.image != (plan.version == 15 ? -1 : item.image))
      Fail(which + ": another image");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (data[0] % 2 == 0) {
    const std::span<const uint8_t> input(data + 1, size - 1);
    const PageReadResult read = tilvex::ReadPageStructure(input);
    // A page refused by its first bytes alone is never read whole: none may read.
    if (read.page && !tilvex::StartsAsAKnownVersion(
                         input.first(std::min(input.size(), tilvex::kVersionProbeBytes))))
      Fail("a page read that its first bytes refuse");
    if (read.page) {
      CheckAccepted(input, *read.page);
    } else if (read.reason.empty()) {
      Fail("a page refused without a reason");
    }
    return 0;
  }
  FuzzedDataProvider in(data + 1, size - 1);
  CheckWritten(PlanPage(in));
  return 0;
}
