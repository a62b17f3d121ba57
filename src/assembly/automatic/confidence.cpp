#include "assembly/automatic/confidence.h"

namespace tilvex {

double BuddyShare(const TileSet& set, const Arrangement& a) {
  const int32_t rows = a.shape.rows, columns = a.shape.columns;
  int32_t seams = 0, buddies = 0;
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < columns; ++c) {
      const int32_t t = a.cells[static_cast<size_t>(r * columns + c)];
      if (t < 0) continue;
      if (c + 1 < columns) {
        const int32_t u = a.cells[static_cast<size_t>(r * columns + c + 1)];
        if (u >= 0) {
          ++seams;
          buddies += BuddiesRight(set, t, u);
        }
      }
      if (r + 1 < rows) {
        const int32_t u = a.cells[static_cast<size_t>((r + 1) * columns + c)];
        if (u >= 0) {
          ++seams;
          buddies += BuddiesBelow(set, t, u);
        }
      }
    }
  }
  return seams ? static_cast<double>(buddies) / seams : 1.0;
}

}  // namespace tilvex
