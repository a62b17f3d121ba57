#include "assembly/automatic/confidence.h"

namespace tilvex {

double BuddyShare(const TileSet& set, const Arrangement& a) {
  int32_t seams = 0, buddies = 0;
  ForEachSeam(a, [&](int32_t t, int32_t u, bool below) {
    ++seams;
    buddies += below ? BuddiesBelow(set, t, u) : BuddiesRight(set, t, u);
  });
  return seams ? static_cast<double>(buddies) / seams : 1.0;
}

}  // namespace tilvex
