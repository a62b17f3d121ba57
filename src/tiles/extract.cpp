#include "tiles/extract.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "imaging/pixel_memory.h"
#include "platform/cores.h"
#include "platform/fs.h"
#include "tiles/segment_decoder.h"
#include "tiles/segment_scanner.h"
#include "tiles/tile_store.h"

namespace tilvex {

namespace {

constexpr size_t kReadBlockSize = 256 * 1024;

bool EndsWithNoCase(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() &&
         std::equal(tail.begin(), tail.end(), text.end() - static_cast<std::ptrdiff_t>(tail.size()),
                    [](char a, char b) {
                      return std::tolower(static_cast<unsigned char>(a)) ==
                             std::tolower(static_cast<unsigned char>(b));
                    });
}

// A page of one tiny picture gains nothing from a second core.
int DecodingHelpers() { return std::min(AvailableCores() - 1, 3); }

// Writes each segment to its own file and hands it to the decoder; each picture that comes
// back goes into its slot and extends the strip, in page order. Given `sizes`, only each
// picture's size goes there instead, and the store is not touched.
class SegmentWriter final : public SegmentSink {
 public:
  SegmentWriter(const SegmentNaming& naming, std::optional<Failure> folderFailure,
                bool deleteTempFiles, MessageSink& host, const ImagesLoadedHook& imagesLoaded,
                std::vector<PictureSize>* sizes)
      : m_naming(naming),
        m_folderFailure(std::move(folderFailure)),
        m_deleteTempFiles(deleteTempFiles),
        m_host(host),
        m_imagesLoaded(imagesLoaded),
        m_sizes(sizes),
        m_decoder(DecodingHelpers(),
                  sizes ? SegmentDecoder::Keep::kSizes : SegmentDecoder::Keep::kPictures) {}

  bool BeginSegment() override {
    if (m_file.IsOpen() && !FinishSegment()) return false;
    const std::string path = m_naming.FilePath(m_segments);
    // Opened once and written relative to, so that a link put in the folder's place later
    // cannot send the files elsewhere. Why it could not be made is the better reason.
    if (!m_folder.IsOpen()) {
      if (auto opened = m_folder.Open(m_naming.folder)) {
        m_failure = FileFailure{FileAction::kWrite, path, m_folderFailure.value_or(*opened)};
        return false;
      }
    }
    if (auto created = m_file.Create(m_folder, m_naming.FileName(m_segments))) {
      m_failure = FileFailure{FileAction::kWrite, path, *created};
      return false;
    }
    if (m_segments == kTileCapacity) {
      // The empty file stays: it shows where the scan stopped.
      m_file.Close();
      m_refused = true;
      return false;
    }
    ++m_segments;
    m_bytes.clear();
    return true;
  }

  bool WriteSegment(std::span<const uint8_t> bytes) override {
    m_file.Write(bytes);
    if (auto failure = m_file.FailureSoFar()) {
      m_failure = FileFailure{FileAction::kWrite, m_naming.FilePath(m_segments - 1), *failure};
      return false;
    }
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    return true;
  }

  bool EndLastSegment() override { return FinishSegment(); }

  // Waits for the segments still being decoded and loads them; the scan is over.
  void LoadTheRest() {
    while (std::optional<DecodedSegment> decoded = m_decoder.TakeOldest())
      Load(std::move(*decoded));
    // A segment whose file could not be completed still counts, though it shows nothing.
    if (m_sizes) {
      m_sizes->resize(static_cast<size_t>(m_segments));
    } else {
      g_tileCount = m_segments;
    }
  }

  bool refused() const { return m_refused; }
  bool cancelled() const { return m_cancelled; }
  const std::optional<FileFailure>& failure() const { return m_failure; }
  Size strip() const { return m_strip; }

 private:
  bool FinishSegment() {
    if (auto failure = m_file.Close()) {
      m_failure = FileFailure{FileAction::kWrite, m_naming.FilePath(m_segments - 1), *failure};
      return false;
    }
    m_decoder.Add(std::exchange(m_bytes, {}));
    // What is ready goes in now; with the decoder full, the oldest is waited for.
    while (std::optional<DecodedSegment> decoded = m_decoder.TakeDue()) Load(std::move(*decoded));
    return !m_cancelled;
  }

  // The next picture in page order goes into its slot, at the right end of the strip.
  void Load(DecodedSegment decoded) {
    const int32_t k = m_loaded++;
    if (m_sizes) {
      m_sizes->push_back(decoded.size);
    } else {
      TileImage& tile = g_tiles[static_cast<size_t>(k)];
      // An undecodable segment must not show a picture left over from an earlier page.
      if (decoded.picture.IsValid()) {
        tile = std::move(decoded.picture);
      } else {
        tile.Destroy();
      }
      g_tileCount = k + 1;
      PlaceAtStripEnd(k, m_strip);
    }
    if (m_deleteTempFiles && m_folder.DeleteFile(m_naming.FileName(k))) {
      m_host.ShowMessage(kMsgCannotDeleteFiles);
    }
    // Once told to stop, the segments already on their way are still loaded, but not reported.
    if (!m_cancelled && m_imagesLoaded && !m_imagesLoaded(m_loaded)) m_cancelled = true;
  }

  const SegmentNaming& m_naming;
  // Why the folder could not be made, if it could not.
  const std::optional<Failure> m_folderFailure;
  const bool m_deleteTempFiles;
  MessageSink& m_host;
  const ImagesLoadedHook& m_imagesLoaded;
  std::vector<PictureSize>* const m_sizes;
  Folder m_folder;
  OutputFile m_file;
  // Segments begun, and the pictures of them loaded into their slots so far.
  int32_t m_segments = 0;
  int32_t m_loaded = 0;
  std::vector<uint8_t> m_bytes;
  Size m_strip;
  bool m_refused = false;
  bool m_cancelled = false;
  std::optional<FileFailure> m_failure;
  SegmentDecoder m_decoder;
};

}  // namespace

std::string SegmentNaming::FileName(int k) const {
  return filePrefix.substr(folder.size() + 1) + "_" + std::to_string(k) + ".jpg";
}

std::string SegmentNaming::FilePath(int k) const { return folder + "/" + FileName(k); }

int32_t SegmentsOnTheirWay() {
  return static_cast<int32_t>(SegmentDecoder::CapacityFor(DecodingHelpers()));
}

SegmentNaming NameSegments(std::string_view pagePath) {
  const size_t slash = pagePath.rfind('/');
  const size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
  const std::string_view dir = pagePath.substr(0, nameStart);
  const std::string_view name = pagePath.substr(nameStart);

  SegmentNaming naming;
  std::string_view stem;
  if (name.size() > kPageExtension.size() && EndsWithNoCase(name, kPageExtension)) {
    stem = name.substr(0, name.size() - kPageExtension.size());
    naming.folder = std::string(dir) + std::string(stem);
  } else if (const size_t dot = name.rfind('.'); dot != std::string_view::npos && dot > 0) {
    stem = name.substr(0, dot);
    naming.folder = std::string(dir) + std::string(stem);
  } else {
    stem = name;
    naming.folder = std::string(pagePath) + "_images";
  }
  naming.filePrefix = naming.folder + "/" + std::string(stem);
  return naming;
}

namespace {

// The page's scan, each picture into the store or, given `sizes`, only its size there.
ExtractResult Scan(const std::string& pagePath, bool deleteTempFiles, MessageSink& host,
                   const ImagesLoadedHook& imagesLoaded, std::vector<PictureSize>* sizes) {
  InputFile page;
  if (page.Open(pagePath)) {
    // The described message gives no reason.
    FileFailure failure{FileAction::kOpen, pagePath, {}};
    const std::string text = FailureText(failure);
    host.WriteConsoleLine(text);
    host.ShowMessage(text);
    return {ExtractStatus::kPageUnreadable, {}, std::move(failure)};
  }

  const SegmentNaming naming = NameSegments(pagePath);
  // An existing folder is fine; any other failure shows at the first file, as its reason.
  std::optional<Failure> folderFailure = CreateFolder(naming.folder);
  if (folderFailure && folderFailure->error == EEXIST) folderFailure.reset();

  SegmentWriter writer(naming, std::move(folderFailure), deleteTempFiles, host, imagesLoaded,
                       sizes);
  SegmentScanner scanner(writer);
  std::vector<uint8_t> block(kReadBlockSize);
  std::optional<FileFailure> readFailure;
  for (;;) {
    const auto n = page.Read(block);
    if (!n) {
      readFailure = FileFailure{FileAction::kRead, pagePath, n.failure()};
      break;
    }
    if (*n == 0) {
      scanner.Finish();
      break;
    }
    if (!scanner.Feed(std::span(block).first(*n))) break;
  }

  writer.LoadTheRest();
  if (writer.refused()) {
    host.ShowMessage(kMsgUnsupported);
    return {ExtractStatus::kRefused, writer.strip(), std::nullopt};
  }
  if (std::optional<FileFailure> failure = readFailure ? readFailure : writer.failure()) {
    host.ShowMessage(FailureText(*failure));
    return {ExtractStatus::kFailed, writer.strip(), std::move(failure)};
  }
  if (deleteTempFiles && RemoveFolder(naming.folder)) host.ShowMessage(kMsgCannotDeleteFolder);
  return {writer.cancelled() ? ExtractStatus::kCancelled : ExtractStatus::kCompleted,
          writer.strip(), std::nullopt};
}

}  // namespace

ExtractResult ExtractImages(const std::string& pagePath, bool deleteTempFiles, MessageSink& host,
                            const ImagesLoadedHook& imagesLoaded) {
  g_tileCount = 0;
  // The last page's pixels go before this page's arrive, and this page's share no mapping with
  // anything older.
  for (TileImage& tile : g_tiles) tile.Destroy();
  StartNewPixelArena();
  NumberSegmentsInSlotOrder();
  return Scan(pagePath, deleteTempFiles, host, imagesLoaded, nullptr);
}

PageListing ListImages(const std::string& pagePath, bool deleteTempFiles, MessageSink& host) {
  PageListing listing;
  listing.result = Scan(pagePath, deleteTempFiles, host, {}, &listing.images);
  return listing;
}

}  // namespace tilvex
