// tilvex-cli extract: File > Open on each page, and the images it loaded.
#include <iostream>

#include "cli/cli_host.h"
#include "cli/page_command.h"
#include "cli/printers.h"
#include "tiles/extract.h"
#include "tiles/tile_store.h"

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
    CTilvexView view(host);
    view.m_deleteTempFiles = Args().deleteTemp ? 1 : 0;
    if (const int status = OpenPageStatus(view, page); status != kExitOk) return status;

    const SegmentNaming naming = NameSegments(page);
    ImageListing listing{page, naming.folder, {}};
    for (int32_t i = 0; i < g_tileCount; ++i) {
      const TileImage& tile = g_tiles[static_cast<size_t>(i)];
      std::optional<std::string> file;
      if (!Args().deleteTemp) file = naming.FilePath(i);
      listing.images.push_back({i, file, tile.Width(), tile.Height(), tile.ColorBits()});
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
