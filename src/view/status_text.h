// What the status bar says about the image under the pointer, about a page being opened and about
// an automatically assembled picture.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "assembly/auto_assembly.h"

namespace tilvex {

// "Image 7: 256 x 256, 24 bits, site_7.jpg"
std::string ImageText(int32_t image, int32_t width, int32_t height, int32_t bits,
                      std::string_view fileName);
// "Place row 2, column 3: image 7": rows and columns counted from 1, images by their number in
// the page, as their files are.
std::string PlaceText(int32_t row, int32_t column, int32_t image);
// "Loading image 4 ..." while the image of that number is read.
std::string LoadingText(int32_t image);
// "Cancelled after 5 images"
std::string CancelledText(int32_t count);
// "4 rows x 5 columns", "1 row x 6 columns": a grid's size that cannot be taken for a width and a
// height.
std::string GridSizeText(int32_t rows, int32_t columns);
// "Saved 7 images to FOLDER", and when the page's structure did not read,
// " - the scan's segments: the page's structure does not read (REASON)" after it.
std::string SavedImagesText(int32_t count, std::string_view folder,
                            std::string_view fallbackReason);
// "Picture 2 of 3: 4 rows x 5 columns, 1024 x 1280", and " - low confidence, check the picture"
// after it when the assembly doubts it, " - from the page's layout" when the page placed its
// tiles.
std::string AutoPictureText(int32_t index, int32_t count, const AutoPicture& picture,
                            bool lowConfidence);

}  // namespace tilvex
