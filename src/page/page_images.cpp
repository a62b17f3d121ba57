/*
 * Writes a page's images out one file each, by one of two routes that share a single writer.
 * SaveAllImages opens the page, reads it whole when its size permits and tries to parse it;
 * SaveStructured then cuts each image out of those bytes, while SaveScanned reads the file again
 * in blocks and lets SegmentFiles receive the segments. Both drive ImageFiles in the strict order
 * Begin, Write, End, with one output open at a time. The first failure ends the run and stays in
 * the result, next to the images listed up to then.
 */
#include "page/page_images.h"

#include <cerrno>
#include <optional>
#include <span>

#include "output/save_picture.h"
#include "platform/fs.h"
#include "tiles/extract.h"
#include "tiles/segment_scanner.h"

namespace tilvex {

namespace {

constexpr size_t kReadBlockSize = 256 * 1024;
// Enough of a segment to find its frame header behind large metadata.
constexpr size_t kHeaderBytes = 256 * 1024;

// Relies on filePrefix being the folder, one separator and the stem: folder "d/x" with prefix
// "d/x/y" gives "y".
std::string StemOf(std::string_view pagePath) {
  const SegmentNaming naming = NameSegments(pagePath);
  return naming.filePrefix.substr(naming.folder.size() + 1);
}

// Writes the images one file each into a folder, refusing the page itself as a target.
class ImageFiles {
 public:
  ImageFiles(std::string pagePath, std::string folder)
      : m_pagePath(std::move(pagePath)),
        m_folderPath(std::move(folder)),
        m_stem(StemOf(m_pagePath)) {}

  // Stem "page", k 3 and a JPEG give "page_3.jpg". When this returns false, failure is filled and
  // there is nothing to End.
  bool Begin(int32_t k, ImageKind kind, std::optional<FileFailure>& failure) {
    const std::string name =
        m_stem + "_" + std::to_string(k) + "." + std::string(ImageExtension(kind));
    m_path = m_folderPath + "/" + name;
    // The folder is made at the first image, so a page without images leaves none behind; later
    // images reuse the open folder.
    if (!m_folder.IsOpen()) {
      std::optional<Failure> made = CreateFolder(m_folderPath);
      if (auto opened = m_folder.Open(m_folderPath)) {
        // Why the folder could not be made is the better reason.
        const bool madeFailed = made && made->error != EEXIST;
        // After EEXIST the open error is the one reported, since something already stands at that
        // path.
        failure = FileFailure{FileAction::kWrite, m_path, madeFailed ? *made : *opened};
        return false;
      }
    }
    // Must come before Create, so that the page itself is never taken as an output.
    if (IsSameFile(m_path, m_pagePath)) {
      failure = SaveOverPage(m_path);
      return false;
    }
    if (auto created = m_file.Create(m_folder, name)) {
      failure = FileFailure{FileAction::kWrite, m_path, *created};
      return false;
    }
    return true;
  }
  // Passes no result on; End learns from Close whether the image was written.
  void Write(std::span<const uint8_t> bytes) { m_file.Write(bytes); }
  bool End(std::optional<FileFailure>& failure) {
    auto closed = m_file.Close();
    if (!closed) return true;
    failure = FileFailure{FileAction::kWrite, m_path, *closed};
    return false;
  }
  const std::string& Path() const { return m_path; }

 private:
  // Declared before m_stem, which the constructor computes from this member because the parameter
  // has been moved from by then.
  std::string m_pagePath;
  std::string m_folderPath;
  std::string m_stem;
  std::string m_path;
  Folder m_folder;
  OutputFile m_file;
};

// The scan's segments, each to its file as it streams past.
class SegmentFiles final : public SegmentSink {
 public:
  SegmentFiles(ImageFiles& files, SaveImagesResult& result) : m_files(files), m_result(result) {}

  // A new segment also ends the one before it. The index is the count of images listed so far, so
  // the numbers run from 0 without gaps.
  bool BeginSegment() override {
    if (m_open && !EndSegment()) return false;
    const auto k = static_cast<int32_t>(m_result.images.size());
    if (!m_files.Begin(k, ImageKind::kJpeg, m_result.failure)) return false;
    SavedImage image;
    image.index = k;
    image.file = m_files.Path();
    m_result.images.push_back(std::move(image));
    m_open = true;
    m_head.clear();
    return true;
  }
  bool WriteSegment(std::span<const uint8_t> bytes) override {
    m_files.Write(bytes);
    // Tops the head up to kHeaderBytes: with 200 KiB held and 100 KiB arriving, 56 KiB are kept.
    // The inner min keeps the subtraction from wrapping below zero.
    const size_t keep =
        std::min(bytes.size(), kHeaderBytes - std::min(kHeaderBytes, m_head.size()));
    m_head.insert(m_head.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(keep));
    return true;
  }
  bool EndLastSegment() override { return !m_open || EndSegment(); }

 private:
  bool EndSegment() {
    // Cleared before the file is closed, so a failed close is not tried a second time by
    // EndLastSegment.
    m_open = false;
    m_result.images.back().pixels = ImagePixelSize(ImageKind::kJpeg, m_head);
    return m_files.End(m_result.failure);
  }

  ImageFiles& m_files;
  SaveImagesResult& m_result;
  std::vector<uint8_t> m_head;
  bool m_open = false;
};

// An image drawn by several chunks collects several rectangles, and one that is never drawn is
// still written, with none.
void SaveStructured(const PageStructure& page, std::span<const uint8_t> bytes, ImageFiles& files,
                    SaveImagesResult& result) {
  for (size_t k = 0; k < page.images.size(); ++k) {
    const PageImage& image = page.images[k];
    SavedImage saved;
    saved.index = static_cast<int32_t>(k);
    saved.kind = image.kind;
    saved.pixels = image.pixels;
    for (const PageChunk& chunk : page.chunks) {
      if (chunk.type == 'I' && chunk.image == static_cast<int32_t>(k))
        saved.drawn.push_back(chunk.rect);
    }
    if (!files.Begin(saved.index, image.kind, result.failure)) return;
    saved.file = files.Path();
    // The offset counts from the start of the file, so bytes must be the same buffer the structure
    // was read from.
    files.Write(bytes.subspan(static_cast<size_t>(image.offset), image.size));
    result.images.push_back(std::move(saved));
    if (!files.End(result.failure)) return;
  }
}

void SaveScanned(const std::string& pagePath, ImageFiles& files, SaveImagesResult& result) {
  InputFile page;
  if (auto opened = page.Open(pagePath)) {
    result.failure = FileFailure{FileAction::kOpen, pagePath, *opened};
    return;
  }
  SegmentFiles sink(files, result);
  SegmentScanner scanner(sink);
  std::vector<uint8_t> block(kReadBlockSize);
  while (true) {
    const auto n = page.Read(block);
    if (!n) {
      result.failure = FileFailure{FileAction::kRead, pagePath, n.failure()};
      return;
    }
    if (*n == 0) break;
    // The sink refuses only after ImageFiles has put the reason into result.failure, so nothing is
    // added here.
    if (!scanner.Feed(std::span(block).first(*n))) return;
  }
  scanner.Finish();
}

}  // namespace

std::string DefaultImagesFolder(std::string_view pagePath) {
  return NameSegments(pagePath).folder + "-images";
}

SaveImagesResult SaveAllImages(const std::string& pagePath, const std::string& folder) {
  SaveImagesResult result;
  InputFile probe;
  if (auto opened = probe.Open(pagePath)) {
    result.failure = FileFailure{FileAction::kOpen, pagePath, *opened};
    return result;
  }
  ImageFiles files(pagePath, folder);
  std::optional<std::vector<uint8_t>> bytes;
  // A larger file is not loaded at all: bytes stays empty and the scan, which needs one block at a
  // time, takes over.
  if (probe.SizeHint() <= kMaxStructuredPageBytes) {
    bytes = ReadWholeFile(pagePath, kMaxStructuredPageBytes);
    if (!bytes) {
      result.failure = FileFailure{FileAction::kRead, pagePath, {}};
      return result;
    }
  }
  const PageReadResult read =
      bytes ? ReadPageStructure(*bytes)
            : PageReadResult{std::nullopt, "the file is larger than any page can be"};
  result.structured = read.page.has_value();
  if (read.page) {
    result.placesKnown = read.page->addressesKnown;
    result.version = read.page->version;
    // A page can only have come from bytes, so bytes holds a value here.
    SaveStructured(*read.page, *bytes, files, result);
  } else {
    result.fallbackReason = read.reason;
    SaveScanned(pagePath, files, result);
  }
  return result;
}

}  // namespace tilvex
