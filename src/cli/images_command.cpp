/*
 * Declares the images command and runs it: parsing fills an ImagesArgs, then RunImages passes each
 * page to SaveAllImages and prints what comes back as JSON or text. Results go to standard output,
 * while failures and the fallback notice go to standard error, so the JSON lines stay parseable.
 * The options are bound to the fields of the ImagesArgs, which therefore has to outlive the parse.
 */
#include "cli/images_command.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>

#include "page/page_images.h"

namespace tilvex {

namespace {

constexpr int kExitOk = 0;
constexpr int kExitIo = 1;
constexpr int kExitUsage = 2;

nlohmann::json RectJson(const PageRect& r) {
  return {{"x", r.x}, {"y", r.y}, {"width", r.width}, {"height", r.height}};
}

void PrintJson(const std::string& page, const std::string& folder, const SaveImagesResult& saved) {
  nlohmann::json images = nlohmann::json::array();
  for (const SavedImage& image : saved.images) {
    nlohmann::json drawn = nlohmann::json::array();
    for (const PageRect& r : image.drawn) drawn.push_back(RectJson(r));
    // Width and height are null when the image has no pixel size; the explicit json on one branch
    // gives the conditional a type that nullptr converts to.
    images.push_back({{"index", image.index},
                      {"kind", ImageKindName(image.kind)},
                      {"width", image.pixels ? nlohmann::json(image.pixels->cx) : nullptr},
                      {"height", image.pixels ? nlohmann::json(image.pixels->cy) : nullptr},
                      {"file", image.file},
                      {"drawn", drawn}});
  }
  // "reason" is null exactly when the structure was read, and "places_known" is false for a scan
  // whatever placesKnown holds.
  const nlohmann::json out{
      {"page", page},
      {"folder", folder},
      {"source", saved.structured ? "structure" : "scan"},
      {"reason", saved.structured ? nlohmann::json(nullptr) : nlohmann::json(saved.fallbackReason)},
      {"places_known", saved.structured && saved.placesKnown},
      {"images", images}};
  // Paths need not be UTF-8; show such bytes as U+FFFD rather than fail.
  std::cout << out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
}

// An image drawn twice stays on one line with two " at x,y WxH" parts, and one without places ends
// after its file name.
void PrintText(const SaveImagesResult& saved) {
  for (const SavedImage& image : saved.images) {
    std::cout << image.index << ' ' << ImageKindName(image.kind) << ' ';
    if (image.pixels) {
      std::cout << image.pixels->cx << 'x' << image.pixels->cy;
    } else {
      std::cout << '?';
    }
    std::cout << ' ' << image.file;
    for (const PageRect& r : image.drawn)
      std::cout << " at " << r.x << ',' << r.y << ' ' << r.width << 'x' << r.height;
    std::cout << '\n';
  }
  std::cout << saved.images.size() << " images";
  if (saved.structured && !saved.placesKnown) {
    std::cout << "; a version " << saved.version << " page does not say where each is drawn";
  }
  std::cout << '\n';
}

int RunPage(const ImagesArgs& args, const std::string& page) {
  const std::string folder = args.folder.empty() ? DefaultImagesFolder(page) : args.folder;
  const SaveImagesResult saved = SaveAllImages(page, folder);
  // The fallback is a notice, not an error: the page still ends with kExitOk. A failure skips it
  // and is reported alone below.
  if (!saved.structured && !saved.failure) {
    std::cerr << "tilvex-cli: " << page << ": not a readable page structure ("
              << saved.fallbackReason << "); the scan's segments instead\n";
  }
  if (saved.failure) {
    std::cerr << "tilvex-cli: " << FailureText(*saved.failure) << '\n';
    return kExitIo;
  }
  if (args.json) {
    PrintJson(page, folder, saved);
  } else {
    PrintText(saved);
  }
  return kExitOk;
}

}  // namespace

CLI::App* AddImagesCommand(CLI::App& app, ImagesArgs& args) {
  CLI::App* command = app.add_subcommand(
      "images",
      "Write every image of PAGE with its exact bytes (JPEG, PNG, WebP) as read from the page's "
      "structure, and list each with where the page draws it; a page whose structure does not "
      "read gives the scan's segments, and says why.");
  command->add_option("PAGE", args.pages, "the pages (*.obml), handled one after another")
      ->required();
  command->add_option("-o,--output", args.folder,
                      "the folder for the images, made when missing (default: the segment "
                      "folder's name with -images, beside the page)");
  command->add_flag("--json", args.json,
                    "print one JSON object per page, one per line, instead of text");
  return command;
}

int RunImages(const ImagesArgs& args) {
  // A folder that does not exist yet passes; only an existing path of another kind is refused,
  // before any page is handled.
  if (!args.folder.empty() && std::filesystem::exists(args.folder) &&
      !std::filesystem::is_directory(args.folder)) {
    std::cerr << "tilvex-cli: -o " << args.folder << ": not a folder\n";
    return kExitUsage;
  }
  int worst = kExitOk;
  for (const std::string& page : args.pages) {
    // A failed page does not stop the later ones: statuses 0, 1, 0 end as 1.
    worst = std::max(worst, RunPage(args, page));
    // Hands over this page's results before the next page's work begins.
    std::cout.flush();
  }
  return worst;
}

}  // namespace tilvex
