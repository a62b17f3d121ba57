// tilvex-cli images: every image of a page with its exact bytes, from the page's structure, or
// the scan's segments when the structure does not read.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

namespace tilvex {

struct ImagesArgs {
  std::vector<std::string> pages;
  std::string folder;
  bool json = false;
};

// Adds the command and its options to the program.
CLI::App* AddImagesCommand(CLI::App& app, ImagesArgs& args);

// Each page in turn; the exit status is the highest of any page's.
int RunImages(const ImagesArgs& args);

}  // namespace tilvex
