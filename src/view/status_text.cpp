/*
 * Builds the status bar's sentences from numbers and names. Nothing is stored or checked here, and
 * numbers appear as given, so callers turn zero-based indexes into counted ones first.
 */
#include "view/status_text.h"

namespace tilvex {

std::string ImageText(int32_t image, int32_t width, int32_t height, int32_t bits,
                      std::string_view fileName) {
  return "Image " + std::to_string(image) + ": " + std::to_string(width) + " x " +
         std::to_string(height) + ", " + std::to_string(bits) + " bits, " + std::string(fileName);
}

std::string PlaceText(int32_t row, int32_t column, int32_t image) {
  return "Place row " + std::to_string(row) + ", column " + std::to_string(column) + ": image " +
         std::to_string(image);
}

std::string LoadingText(int32_t image) { return "Loading image " + std::to_string(image) + " ..."; }

std::string CancelledText(int32_t count) {
  // Just 1 takes the singular, so a cancel before the first image reads "0 images".
  return "Cancelled after " + std::to_string(count) + (count == 1 ? " image" : " images");
}

std::string GridSizeText(int32_t rows, int32_t columns) {
  // Each noun follows its own number, which is how 1 and 6 give "1 row x 6 columns".
  return std::to_string(rows) + (rows == 1 ? " row x " : " rows x ") + std::to_string(columns) +
         (columns == 1 ? " column" : " columns");
}

std::string AutoPictureText(int32_t index, int32_t count, const AutoPicture& picture,
                            bool lowConfidence) {
  // The two endings are chosen independently, so a picture can carry both, the low confidence
  // first.
  return "Picture " + std::to_string(index) + " of " + std::to_string(count) + ": " +
         GridSizeText(picture.rows, picture.columns) + ", " + std::to_string(picture.width) +
         " x " + std::to_string(picture.height) +
         (lowConfidence ? " - low confidence, check the picture" : "") +
         (picture.source == PictureSource::kLayout ? " - from the page's layout" : "");
}

std::string SavedImagesText(int32_t count, std::string_view folder,
                            std::string_view fallbackReason) {
  std::string text = "Saved " + std::to_string(count) +
                     (count == 1 ? " image to " : " images to ") + std::string(folder);
  // An empty reason leaves the ending out, which is how the caller says that the page's structure
  // was read.
  if (!fallbackReason.empty()) {
    text += " - the scan's segments: the page's structure does not read (" +
            std::string(fallbackReason) + ")";
  }
  return text;
}

}  // namespace tilvex
