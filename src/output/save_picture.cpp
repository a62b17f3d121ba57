/*
 * Saves a picture under a path whose extension picks the format. SavePicture refuses bad input
 * before it creates a file, lets Encode send the picture to the matching writer, and commits only
 * when neither the codec nor the file has reported a failure. Each failure comes back as a
 * FileFailure that carries the action, the path and the reason.
 */
#include "output/save_picture.h"

#include <array>
#include <new>
#include <string>
#include <utility>

#include "imaging/image_file.h"
#include "output/picture_writers.h"
#include "platform/fs.h"

namespace tilvex {

namespace {

enum class Format { kJpeg, kPng, kGif, kTiff, kBmp, kTga };

struct FormatName {
  std::string_view extension;
  Format format;
};

constexpr std::array<FormatName, 8> kFormats{{
    {"jpg", Format::kJpeg},
    {"jpeg", Format::kJpeg},
    {"png", Format::kPng},
    {"gif", Format::kGif},
    {"tif", Format::kTiff},
    {"tiff", Format::kTiff},
    {"bmp", Format::kBmp},
    {"tga", Format::kTga},
}};

// Points into the constant table, so the result stays valid after the call; null means the
// extension is not one of ours.
const Format* FormatOf(std::string_view path) {
  const std::string extension = LowerExtension(path);
  for (const FormatName& name : kFormats) {
    if (name.extension == extension) return &name.format;
  }
  return nullptr;
}

std::optional<Failure> Encode(Format format, const TileImage& image,
                              const ImagePropertySet& properties, AtomicFile& file) {
  switch (format) {
    case Format::kJpeg:
      return WriteJpeg(image, JpegQuality(properties), file);
    case Format::kPng:
      return WritePng(image, file);
    case Format::kGif:
      return WriteGif(image, file);
    case Format::kTiff:
      return WriteTiff(image, file);
    case Format::kBmp:
      return WriteBmp(image, file);
    case Format::kTga:
      return WriteTga(image, file);
  }
  // The switch returns for each named format, so only a value outside the enumeration gets here.
  return Failure::Codec("unknown format");
}

FileFailure WriteFailed(const std::string& path, Failure why) {
  return {FileAction::kWrite, path, std::move(why)};
}

}  // namespace

bool IsWritableExtension(std::string_view path) { return FormatOf(path) != nullptr; }

std::string_view WritableFormatsText() { return "jpg, jpeg, png, gif, tif, tiff, bmp and tga"; }

FileFailure UnwritableFormat(std::string_view path) {
  return {FileAction::kSave, std::string(path),
          Failure::Codec("Tilvex writes " + std::string(WritableFormatsText()) + " files")};
}

FileFailure SaveOverPage(std::string_view path) {
  return {FileAction::kSave, std::string(path),
          Failure::Codec("it is the page the pictures come from")};
}

std::optional<FileFailure> SavePicture(const TileImage& image, const std::string& path,
                                       const ImagePropertySet& properties) {
  if (!image.IsValid() || path.empty())
    return WriteFailed(path, Failure::Codec(std::string(kNoPicture)));
  const Format* format = FormatOf(path);
  if (format == nullptr) return UnwritableFormat(path);

  // Created only now, so that a missing picture or an unknown extension never touches the disk.
  AtomicFile file;
  if (auto failure = file.Create(path)) return WriteFailed(path, std::move(*failure));
  std::optional<Failure> codecFailure;
  try {
    codecFailure = Encode(*format, image, properties, file);
  } catch (const std::bad_alloc&) {
    // The row and plane buffers of a very large picture; the codecs report their own.
    codecFailure = Failure::Codec(kNoMemory);
  }
  // A full disk also makes the codecs give up; the disk is the reason to report.
  if (auto failure = file.FailureSoFar()) return WriteFailed(path, std::move(*failure));
  // Returning before Commit is what keeps a half-encoded picture from replacing an existing file.
  if (codecFailure) return WriteFailed(path, std::move(*codecFailure));
  // Committing can fail as well, so the save counts as done only after this answer.
  if (auto failure = file.Commit()) return WriteFailed(path, std::move(*failure));
  return std::nullopt;
}

// Success is the absence of a failure, hence the negation; the reason is dropped, so callers who
// want to show it use SavePicture.
bool TileImage::SaveToFile(const std::string& path, const ImagePropertySet& properties) const {
  return !SavePicture(*this, path, properties);
}

}  // namespace tilvex
