/*
 * Counts the CPUs in the caller's affinity mask, or 1 if that fails.
 */
#include "platform/cores.h"

#include <sched.h>

#include <algorithm>

namespace tilvex {

int AvailableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return 1;
  return std::max(1, CPU_COUNT(&set));
}

}  // namespace tilvex
