// Several pages at once: each runs as a child process of this program, since the library's
// state (g_tiles, ...) is one per process.
#pragma once

#include <string>
#include <vector>

namespace tilvex {

// One page's child: the arguments after the program's name, and the page they handle, which
// names it in messages.
struct PageCall {
  std::string page;
  std::vector<std::string> args;
};

// Runs this program once per call, up to jobs at a time. Each child's standard output and
// standard error are passed on whole, in call order, as soon as every earlier child's have been.
// Returns the highest exit status; a child that could not be started or did not exit counts as 1
// and says why on standard error, in its place.
int RunInChildren(const std::vector<PageCall>& calls, int jobs);

}  // namespace tilvex
