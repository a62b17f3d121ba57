// How much this process may do at once.
#pragma once

namespace tilvex {

// The cores this process may run on (its affinity, not the machine's count); at least 1.
int AvailableCores();

}  // namespace tilvex
