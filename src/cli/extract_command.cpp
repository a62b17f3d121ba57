// tilvex-cli extract: File > Open's scan of each page, and the images it found. Nothing is shown,
// so each picture is decoded for its size alone and none is kept.
#include <iostream>

#include "cli/cli_host.h"
#include "cli/page_command.h"
#include "cli/printers.h"
#include "tiles/extract.h"

namespace tilvex {

namespace {

class ExtractCommand final : public PageCommand {
 public:
  explicit ExtractCommand(CLI::App& app)
      : PageCommand(app, "extract",
                    "Cut every picture out of PAGE into numbered .jpg files and list them.") {
    AddPageOptions();
  }

  int RunPage(const std::string& page) const override {
    CliHost host(page);
    const PageListing scanned = ListImages(page, Args().deleteTemp, host);
    if (const int status = ScanStatus(scanned.result.status); status != kExitOk) return status;

    const SegmentNaming naming = NameSegments(page);
    ImageListing listing{page, naming.folder, {}};
    for (size_t i = 0; i < scanned.images.size(); ++i) {
      const PictureSize& size = scanned.images[i];
      const auto k = static_cast<int32_t>(i);
      std::optional<std::string> file;
      if (!Args().deleteTemp) file = naming.FilePath(k);
      listing.images.push_back({k, file, size.width, size.height, size.bits});
    }
    PrintImageListing(std::cout, listing, Args().json);
    return kExitOk;
  }
};

}  // namespace

std::unique_ptr<PageCommand> MakeExtractCommand(CLI::App& app) {
  return std::make_unique<ExtractCommand>(app);
}

}  // namespace tilvex
