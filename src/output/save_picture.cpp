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
  return Failure::Codec("unknown format");
}

SaveResult WriteFailed(Failure failure) { return {SaveStatus::kWriteFailed, std::move(failure)}; }

}  // namespace

bool IsWritableExtension(std::string_view path) { return FormatOf(path) != nullptr; }

std::string_view WritableFormatsText() { return "jpg, jpeg, png, gif, tif, tiff, bmp and tga"; }

std::string CannotWriteFormatText(std::string_view path) {
  return "Cannot save " + std::string(path) + ": Tilvex writes " +
         std::string(WritableFormatsText()) + " files";
}

std::string SaveOverPageText(std::string_view path) {
  return "Cannot save " + std::string(path) + ": it is the page the pictures come from";
}

SaveResult SavePicture(const TileImage& image, const std::string& path,
                       const ImagePropertySet& properties) {
  if (!image.IsValid() || path.empty()) return {SaveStatus::kEmptyImage, {}};
  const Format* format = FormatOf(path);
  if (format == nullptr) return {SaveStatus::kUnknownExtension, {}};

  AtomicFile file;
  if (!file.Create(path)) return WriteFailed(Failure::System(file.Error()));
  std::optional<Failure> codecFailure;
  try {
    codecFailure = Encode(*format, image, properties, file);
  } catch (const std::bad_alloc&) {
    // The row and plane buffers of a very large picture; the codecs report their own.
    codecFailure = Failure::Codec(kNoMemory);
  }
  // A full disk also makes the codecs give up; the disk is the reason to report.
  if (file.Error() != 0) return WriteFailed(Failure::System(file.Error()));
  if (codecFailure) return WriteFailed(std::move(*codecFailure));
  if (!file.Commit()) return WriteFailed(Failure::System(file.Error()));
  return {SaveStatus::kSaved, {}};
}

bool TileImage::SaveToFile(const std::string& path, const ImagePropertySet& properties) const {
  return SavePicture(*this, path, properties).status == SaveStatus::kSaved;
}

}  // namespace tilvex
