// Splitting a loop between this thread and one more, for work that pays for the thread.
#pragma once

#include <cstdint>
#include <system_error>
#include <thread>

#include "platform/cores.h"

namespace tilvex {

// Runs work(begin, end) over [0, count): the second half on another thread when worthIt and
// there is a core for it, otherwise all of it here. The halves must not touch the same data.
template <typename Work>
void SplitOverTwoCores(int32_t count, bool worthIt, const Work& work) {
  if (worthIt && count > 1 && AvailableCores() > 1) {
    const int32_t half = count / 2;
    try {
      std::jthread other([&work, half, count] { work(half, count); });
      work(0, half);
      return;
    } catch (const std::system_error&) {
      // no thread to be had: the whole of it here
    }
  }
  work(0, count);
}

}  // namespace tilvex
