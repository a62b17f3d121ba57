// The images of the open page in strip order, where each is drawn, which one is selected, and the
// edits of the strip.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "imaging/tile_image.h"
#include "platform/rect.h"

namespace tilvex {

inline constexpr int32_t kTileCapacity = 100;

// Slots 0 .. g_tileCount - 1 are in use; the others are never shown.
extern std::array<TileImage, kTileCapacity> g_tiles;
extern int32_t g_tileCount;
// -1 for none. It may name no image (at or past g_tileCount) and then marks nothing.
extern int32_t g_selected;
// The place in the page (0 for its first picture) of the image in each slot; it moves with its
// image.
extern std::array<int32_t, kTileCapacity> g_tileSegments;
// Where image i is drawn, in the view's logical pixels.
extern std::array<Rect, kTileCapacity> g_tileRects;
// The negative that marks the selected image, made anew at each paint.
extern TileImage g_scratchImage;
// The assembled picture.
extern TileImage g_assembledImage;
extern std::string g_settingsPath;

inline constexpr int32_t kPlacementCapacity = 1000;
// The images in the order the assembly placed them, row by row; -1 marks a place of the grid
// that no image fitted.
extern std::array<int32_t, kPlacementCapacity> g_placementList;

// Back to the state at start-up; for tests.
void ResetTileStore();
// Each slot holds the page's picture of its own number, as a scan leaves them.
void NumberSegmentsInSlotOrder();

// Lays the images out in one row, top-aligned, in slot order, and returns the strip's size
// (the sum of the widths, the largest height).
Size Relayout();
// One step of that: image i goes to the right end of a strip of the given size, which grows.
void PlaceAtStripEnd(int32_t i, Size& strip);

// Removes the image at index (the last one when index is at or past the count). False, with
// nothing changed, for index < 0 or an empty strip. The selection is not touched.
bool DeleteImage(int32_t index);

// Removes the image before index, as a backspace does (the last one when index is past the
// count). False for index < 1 or an empty strip. A selection above 0 follows its picture.
bool DeleteImageBefore(int32_t index);

// Exchanges the selected image with the first one and clears the selection. False when no image
// past the first is selected.
bool MakeSelectedFirst();

// Exchanges two images of the strip, whole: empty images move like any other.
void ExchangeTiles(int32_t a, int32_t b);

// The enabling rules of the Edit commands.
bool CanDeleteSelected(bool stripMode);
bool CanDeleteBack(bool stripMode);
bool CanMakeFirst(bool firstRowBuilt);

}  // namespace tilvex
