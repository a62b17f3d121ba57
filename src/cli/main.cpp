// tilvex-cli: the program's commands without a window. Each subcommand runs the view's own
// handlers with this process as their host.
#include <CLI/CLI.hpp>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/cli_host.h"
#include "tiles/extract.h"
#include "tiles/tile_store.h"
#include "view/tilvex_view.h"

namespace {

using namespace tilvex;

enum ExitStatus { kExitOk = 0, kExitIo = 1, kExitUsage = 2, kExitUnsupported = 3 };

struct ExtractArgs {
  std::string page;
  bool deleteTemp = false;
  bool json = false;
};

std::string JsonText(const nlohmann::json& value) {
  // Paths need not be UTF-8; show such bytes as U+FFFD rather than fail.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// File > Open on the page, as the menu runs it. Returns the exit status of a failed scan, or 0.
int OpenPage(CTilvexView& view, const CliHost& host) {
  view.OnCmdMsg(ID_FILE_OPEN);
  if (host.Said(kMsgUnsupported)) return kExitUnsupported;
  if (!host.messages().empty()) return kExitIo;
  return kExitOk;
}

int RunExtract(const ExtractArgs& args) {
  CliHost host(args.page);
  CTilvexView view(host);
  view.m_deleteTempFiles = args.deleteTemp ? 1 : 0;
  if (const int status = OpenPage(view, host); status != kExitOk) return status;

  const SegmentNaming naming = NameSegments(args.page);
  if (args.json) {
    nlohmann::json images = nlohmann::json::array();
    for (int32_t i = 0; i < g_tileCount; ++i) {
      const TileImage& tile = g_tiles[static_cast<size_t>(i)];
      images.push_back(
          {{"index", i},
           {"file", args.deleteTemp ? nlohmann::json(nullptr) : nlohmann::json(naming.FilePath(i))},
           {"width", tile.Width()},
           {"height", tile.Height()},
           {"bits", tile.ColorBits()}});
    }
    nlohmann::json out{{"page", args.page}, {"folder", naming.folder}, {"images", images}};
    std::cout << JsonText(out) << '\n';
  } else {
    for (int32_t i = 0; i < g_tileCount; ++i) {
      const TileImage& tile = g_tiles[static_cast<size_t>(i)];
      std::cout << i << ' ' << tile.Width() << 'x' << tile.Height() << ' ' << tile.ColorBits()
                << "bpp " << (args.deleteTemp ? std::string("(deleted)") : naming.FilePath(i))
                << '\n';
    }
    std::cout << g_tileCount << " images\n";
  }
  return kExitOk;
}

bool IsCommand(const CLI::App& app, std::string_view name) {
  for (const CLI::App* command : app.get_subcommands({})) {
    if (command->get_name() == name) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "Tilvex gets the pictures out of a saved Opera Mini page (*.obml) and puts pictures that "
      "were cut into tiles back together.",
      "tilvex-cli"};
  app.set_version_flag("--version", std::string("tilvex-cli ") + TILVEX_VERSION);
  app.require_subcommand(1);

  ExtractArgs extract;
  CLI::App* extractCmd = app.add_subcommand(
      "extract", "Cut every picture out of PAGE into numbered .jpg files and list them.");
  extractCmd->add_option("PAGE", extract.page, "the page (*.obml)")->required();
  extractCmd->add_flag("--delete-temp", extract.deleteTemp,
                       "delete the extracted files and their folder once they are loaded");
  extractCmd->add_flag("--json", extract.json, "print one JSON object instead of text");

  // CLI11 would only say that a subcommand is missing.
  if (argc > 1 && argv[1][0] != '-' && !IsCommand(app, argv[1])) {
    std::cerr << "tilvex-cli: unknown command '" << argv[1] << "' (see tilvex-cli --help)\n";
    return kExitUsage;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::cout << app.help();
    return kExitOk;
  } catch (const CLI::CallForAllHelp&) {
    std::cout << app.help("", CLI::AppFormatMode::All);
    return kExitOk;
  } catch (const CLI::CallForVersion& e) {
    std::cout << e.what() << '\n';
    return kExitOk;
  } catch (const CLI::ParseError& e) {
    std::cerr << "tilvex-cli: " << e.what() << " (see tilvex-cli --help)\n";
    return kExitUsage;
  }

  if (extractCmd->parsed()) return RunExtract(extract);
  return kExitUsage;
}
