// tilvex-cli: the program's commands without a window. Each subcommand runs the view's own
// handlers with this process as their host.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "assembly/auto_attach.h"
#include "cli/cli_host.h"
#include "cli/images_command.h"
#include "cli/page_jobs.h"
#include "output/save_picture.h"
#include "platform/file_choice.h"
#include "platform/fs.h"
#include "tiles/extract.h"
#include "tiles/tile_store.h"
#include "view/tilvex_view.h"

namespace {

using namespace tilvex;

enum ExitStatus {
  kExitOk = 0,
  kExitIo = 1,
  kExitUsage = 2,
  kExitUnsupported = 3,
  kExitNothingFits = 4,
};

// What both commands take.
struct PageArgs {
  std::vector<std::string> pages;
  bool deleteTemp = false;
  bool json = false;
  int jobs = 1;
};

struct ExtractArgs : PageArgs {};

struct AssembleArgs : PageArgs {
  int columns = 0;
  bool automatic = false;
  std::optional<int> first;
  std::string output;
};

std::string JsonText(const nlohmann::json& value) {
  // Paths need not be UTF-8; show such bytes as U+FFFD rather than fail.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// File > Open on the page. Returns the exit status of a failed scan, or 0; a warning on the way
// (a folder that could not be removed) is no failure.
int OpenPage(CTilvexView& view, const std::string& page) {
  switch (view.OpenPage(FileChoiceFromPath(page))) {
    case ExtractStatus::kCompleted:
      return kExitOk;
    case ExtractStatus::kRefused:
      return kExitUnsupported;
    case ExtractStatus::kPageUnreadable:
    case ExtractStatus::kFailed:
    case ExtractStatus::kCancelled:  // nobody here can cancel
      break;
  }
  return kExitIo;
}

int RunExtract(const ExtractArgs& args, const std::string& page) {
  CliHost host(page);
  CTilvexView view(host);
  view.m_deleteTempFiles = args.deleteTemp ? 1 : 0;
  if (const int status = OpenPage(view, page); status != kExitOk) return status;

  const SegmentNaming naming = NameSegments(page);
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
    nlohmann::json out{{"page", page}, {"folder", naming.folder}, {"images", images}};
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

// "<page title>.jpg" beside the page.
std::string DefaultOutput(const std::string& page) {
  const FileChoice choice = FileChoiceFromPath(page);
  return page.substr(0, page.size() - choice.fileName.size()) + choice.fileTitle + ".jpg";
}

int Fail(int status, const std::string& text) {
  std::cerr << "tilvex-cli: " << text << '\n';
  return status;
}

// True when OUT means a folder: it ends in '/' or names one.
bool NamesFolder(const std::string& output) {
  return output.ends_with('/') || std::filesystem::is_directory(output);
}

// Where one page's picture goes: OUT, or "<page title>.jpg" in the folder OUT, or by default
// "<page title>.jpg" beside the page.
std::string OutputFor(const AssembleArgs& args, const std::string& page) {
  if (args.output.empty()) return DefaultOutput(page);
  if (!NamesFolder(args.output)) return args.output;
  return (std::filesystem::path(args.output) / (FileChoiceFromPath(page).fileTitle + ".jpg"))
      .string();
}

// A format Tilvex cannot write, or the page itself, is a bad output, found before the page is
// opened. Returns the status of such an output, or 0.
int CheckOutput(const std::string& output, const std::string& page) {
  if (!IsWritableExtension(output)) return Fail(kExitUsage, CannotWriteFormatText(output));
  if (IsSameFile(output, page)) return Fail(kExitUsage, SaveOverPageText(output));
  return kExitOk;
}

int RunAssemble(const AssembleArgs& args, const std::string& page) {
  const std::string requested = OutputFor(args, page);
  if (const int status = CheckOutput(SaveDialogAnswer(requested, "jpg"), page); status != 0) {
    return status;
  }
  CliHost host(page);
  host.SetColumnsAnswer(std::to_string(args.columns));
  host.SetSavePath(requested);
  CTilvexView view(host);
  view.m_deleteTempFiles = args.deleteTemp ? 1 : 0;
  view.m_skipFirstRowMessage = 1;   // the reminder is for someone at the window
  view.m_widenWhileSaving = false;  // the process ends after the one save
  if (const int status = OpenPage(view, page); status != kExitOk) return status;

  if (args.first) {
    const int k = *args.first;
    if (k < 0 || k >= g_tileCount) {
      return Fail(kExitUsage, "--first " + std::to_string(k) + ": the page has " +
                                  std::to_string(g_tileCount) + " images, numbered from 0");
    }
    const Rect& at = g_tileRects[static_cast<size_t>(k)];
    if (IsRectEmpty(at)) {
      return Fail(kExitUsage, "--first " + std::to_string(k) + ": that image could not be decoded");
    }
    view.OnLButtonDown(MK_LBUTTON, {at.left, at.top});
  }

  view.OnCmdMsg(ID_START_AUTO_ATTACH);
  if (!view.m_canContinue) return kExitUsage;  // the count was refused, and the view said why
  view.OnCmdMsg(ID_CONTINUE_ATTACHING);
  view.OnCmdMsg(ID_FILE_SAVE);
  if (view.m_lastSave != SaveOutcome::kSaved) return kExitIo;
  const std::string output = host.savedPath().value_or(requested);

  const int32_t columns = view.m_columnCount;
  std::vector<int32_t> placement(g_placementList.begin(),
                                 g_placementList.begin() + view.m_placedCount);
  if (args.json) {
    const nlohmann::json out{{"columns", columns},
                             {"placement", placement},
                             {"width", g_assembledImage.Width()},
                             {"height", g_assembledImage.Height()},
                             {"output", output}};
    std::cout << JsonText(out) << '\n';
  } else {
    for (size_t n = 0; n < placement.size(); ++n) {
      std::cout << (placement[n] < 0 ? std::string("-") : std::to_string(placement[n]))
                << ((n + 1) % static_cast<size_t>(columns) == 0 ? '\n' : ' ');
    }
    std::cout << g_assembledImage.Width() << 'x' << g_assembledImage.Height() << ' ' << output
              << '\n';
  }
  return kExitOk;
}

// OUT for the largest picture; OUT with "-2", "-3", ... before its extension for the others.
std::string NumberedOutput(const std::string& output, int32_t picture) {
  if (picture == 0) return output;
  const size_t name = output.rfind('/') + 1;  // npos + 1 is 0
  size_t dot = output.rfind('.');
  if (dot == std::string::npos || dot < name) dot = output.size();
  return output.substr(0, dot) + "-" + std::to_string(picture + 1) + output.substr(dot);
}

const char* SourceName(PictureSource source) {
  return source == PictureSource::kLayout ? "layout" : "seams";
}

const char* FromLayout(PictureSource source) {
  return source == PictureSource::kLayout ? ", from the page's layout" : "";
}

// Assemble Automatically, once for each picture the page holds, each saved as File > Save does.
int RunAssembleAuto(const AssembleArgs& args, const std::string& page) {
  const std::string output = SaveDialogAnswer(OutputFor(args, page), "jpg");
  if (const int status = CheckOutput(output, page); status != 0) return status;
  CliHost host(page);
  CTilvexView view(host);
  view.m_deleteTempFiles = args.deleteTemp ? 1 : 0;
  view.m_widenWhileSaving = false;  // the process ends after its saves
  if (const int status = OpenPage(view, page); status != kExitOk) return status;

  // Fewer than two images leave the command disabled, and then the view says nothing.
  if (!view.OnCmdMsg(ID_ASSEMBLE_AUTOMATICALLY))
    return Fail(kExitNothingFits, std::string(kMsgNoTwoImagesFit));
  if (view.ShownAutoPicture() < 0) return kExitNothingFits;  // the view said why
  const AutoResult& found = view.AutoPictures();
  const auto count = static_cast<int32_t>(found.pictures.size());
  nlohmann::json pictures = nlohmann::json::array();
  for (int32_t i = 0; i < count; ++i) {
    if (i > 0) view.OnCmdMsg(ID_ASSEMBLE_AUTOMATICALLY);
    host.SetSavePath(NumberedOutput(output, i));
    view.OnCmdMsg(ID_FILE_SAVE);
    if (view.m_lastSave != SaveOutcome::kSaved) return kExitIo;
    const AutoPicture& picture = found.pictures[static_cast<size_t>(i)];
    const std::string saved = host.savedPath().value_or(NumberedOutput(output, i));
    if (args.json) {
      pictures.push_back({{"rows", picture.rows},
                          {"columns", picture.columns},
                          {"placement", picture.placement},
                          {"width", g_assembledImage.Width()},
                          {"height", g_assembledImage.Height()},
                          {"output", saved},
                          {"confidence", picture.confidence},
                          {"source", SourceName(picture.source)}});
      continue;
    }
    char confidence[16];
    std::snprintf(confidence, sizeof confidence, "%.2f", picture.confidence);
    std::cout << "picture " << i + 1 << ": " << picture.rows << 'x' << picture.columns << " tiles, "
              << g_assembledImage.Width() << 'x' << g_assembledImage.Height() << ", " << saved
              << ", confidence " << confidence << FromLayout(picture.source) << '\n';
    for (size_t n = 0; n < picture.placement.size(); ++n) {
      const int32_t k = picture.placement[n];
      std::cout << (k < 0 ? std::string("-") : std::to_string(k))
                << ((n + 1) % static_cast<size_t>(picture.columns) == 0 ? '\n' : ' ');
    }
  }
  if (args.json) {
    std::cout << JsonText({{"pictures", pictures}, {"unplaced", found.unplaced}}) << '\n';
  } else if (!found.unplaced.empty()) {
    std::cout << "unplaced:";
    for (int32_t k : found.unplaced) std::cout << ' ' << k;
    std::cout << '\n';
  }
  return kExitOk;
}

// The arguments that run one page of the command on its own, as a child process.
std::vector<std::string> ExtractCall(const ExtractArgs& args, const std::string& page) {
  std::vector<std::string> call{"extract"};
  if (args.deleteTemp) call.emplace_back("--delete-temp");
  if (args.json) call.emplace_back("--json");
  // A page named "-d.obml" is a page, not an option.
  call.insert(call.end(), {"--", page});
  return call;
}

std::vector<std::string> AssembleCall(const AssembleArgs& args, const std::string& page) {
  std::vector<std::string> call{"assemble"};
  if (args.automatic) {
    call.emplace_back("--auto");
  } else {
    call.insert(call.end(), {"--columns", std::to_string(args.columns)});
  }
  if (args.first) call.insert(call.end(), {"--first", std::to_string(*args.first)});
  if (!args.output.empty()) call.insert(call.end(), {"-o", OutputFor(args, page)});
  if (args.deleteTemp) call.emplace_back("--delete-temp");
  if (args.json) call.emplace_back("--json");
  call.insert(call.end(), {"--", page});
  return call;
}

// Each page in turn, or up to jobs of them at once in child processes; output in page order.
// The worst status is the highest: a refused page (3) over bad arguments (2) over a failed
// read or write (1).
template <typename Args, typename Run, typename Call>
int RunPages(const Args& args, Run run, Call call) {
  if (args.jobs > 1 && args.pages.size() > 1) {
    std::vector<PageCall> calls;
    for (const auto& page : args.pages) calls.push_back({page, call(args, page)});
    return RunInChildren(calls, args.jobs);
  }
  int worst = kExitOk;
  for (const auto& page : args.pages) {
    // Each page starts from the state a fresh process has.
    ResetTileStore();
    worst = std::max(worst, run(args, page));
    std::cout.flush();
  }
  return worst;
}

// More processes than this would only wait for each other.
constexpr int kMaxJobs = 1024;

// The pages and the options that both commands take, after the command's own.
void AddPageOptions(CLI::App& command, PageArgs& args) {
  command.add_option("PAGE", args.pages, "the pages (*.obml), handled one after another")
      ->required();
  command.add_flag("--delete-temp", args.deleteTemp,
                   "delete the extracted files and their folder once they are loaded");
  command.add_flag("--json", args.json,
                   "print one JSON object per page, one per line, instead of text");
  command
      .add_option("--jobs", args.jobs,
                  "handle up to N pages at once, each in a process of its own; the output "
                  "stays in page order")
      ->check(CLI::Range(1, kMaxJobs));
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
  AddPageOptions(*extractCmd, extract);

  AssembleArgs assemble;
  CLI::App* assembleCmd = app.add_subcommand(
      "assemble",
      "Open PAGE, build the first row, attach the other rows and save the picture; with --auto, "
      "find every picture of the page and save each.");
  CLI::Option* columnsOption = assembleCmd->add_option("--columns", assemble.columns,
                                                       "the number of columns of the picture");
  CLI::Option* firstOption = assembleCmd->add_option(
      "--first", assemble.first, "the image (numbered from 0) that starts the first row");
  assembleCmd
      ->add_flag("--auto", assemble.automatic,
                 "find the pictures, their grids and their arrangements with no column count; "
                 "the largest goes to the output, the others beside it with -2, -3, ... before "
                 "the extension; exit status 4 when no two images fit together")
      ->excludes(columnsOption)
      ->excludes(firstOption);
  assembleCmd->add_option(
      "-o,--output", assemble.output,
      "where to save the picture; its extension picks the format (default: "
      "<page title>.jpg beside the page); an existing folder gets <page title>.jpg "
      "inside; with several pages "
      "an existing folder");
  AddPageOptions(*assembleCmd, assemble);

  ImagesArgs images;
  CLI::App* imagesCmd = AddImagesCommand(app, images);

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
  } catch (const CLI::RequiredError& e) {
    // CLI11 looks for a missing PAGE before it rejects an argument it does not know, and that
    // argument is more often the page itself ("-d.obml") than a mistake.
    std::vector<std::string> unknown = app.remaining(true);
    std::erase(unknown, "--");  // CLI11 keeps the end of the options among them
    const std::string text = unknown.empty() ? e.what() : CLI::ExtrasError(unknown).what();
    return Fail(kExitUsage, text + " (see tilvex-cli --help)");
  } catch (const CLI::ParseError& e) {
    std::cerr << "tilvex-cli: " << e.what() << " (see tilvex-cli --help)\n";
    return kExitUsage;
  }

  if (extractCmd->parsed()) return RunPages(extract, RunExtract, ExtractCall);
  if (imagesCmd->parsed()) return RunImages(images);
  if (assembleCmd->parsed()) {
    if (!assemble.automatic && columnsOption->count() == 0) {
      std::cerr << "tilvex-cli: assemble needs --columns N or --auto (see tilvex-cli --help)\n";
      return kExitUsage;
    }
    if (assemble.pages.size() > 1 && !assemble.output.empty() &&
        !std::filesystem::is_directory(assemble.output)) {
      return Fail(kExitUsage,
                  "-o " + assemble.output + ": with several pages, -o names an existing folder");
    }
    // Never the nameless hidden file ".jpg" in it.
    if (assemble.output.ends_with('/') && !std::filesystem::is_directory(assemble.output)) {
      return Fail(kExitUsage, "-o " + assemble.output + ": no such folder");
    }
    if (assemble.automatic) return RunPages(assemble, RunAssembleAuto, AssembleCall);
    return RunPages(assemble, RunAssemble, AssembleCall);
  }
  return kExitUsage;
}
