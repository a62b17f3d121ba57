// tilvex-cli assemble: File > Open, the first row, Continue Attaching and File > Save on each
// page; with --auto, Assemble Automatically and a save for each picture it finds.
#include <filesystem>
#include <iostream>

#include "cli/cli_host.h"
#include "cli/page_command.h"
#include "cli/printers.h"
#include "output/save_picture.h"
#include "platform/file_choice.h"
#include "platform/fs.h"
#include "tiles/tile_store.h"

namespace tilvex {

namespace {

// "<page title>.jpg" beside the page.
std::string DefaultOutput(const std::string& page) {
  const FileChoice choice = FileChoiceFromPath(page);
  return page.substr(0, page.size() - choice.fileName.size()) + choice.fileTitle + ".jpg";
}

// True when OUT means a folder: it ends in '/' or names one.
bool NamesFolder(const std::string& output) {
  return output.ends_with('/') || std::filesystem::is_directory(output);
}

// A format Tilvex cannot write, or the page itself, is a bad output, found before the page is
// opened. Returns the status of such an output, or 0.
int CheckOutput(const std::string& output, const std::string& page) {
  if (!IsWritableExtension(output)) return Fail(kExitUsage, FailureText(UnwritableFormat(output)));
  if (IsSameFile(output, page)) return Fail(kExitUsage, FailureText(SaveOverPage(output)));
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

class AssembleCommand final : public PageCommand {
 public:
  explicit AssembleCommand(CLI::App& app)
      : PageCommand(app, "assemble",
                    "Open PAGE, build the first row, attach the other rows and save the picture; "
                    "with --auto, find every picture of the page and save each.") {
    m_columnsOption =
        Command().add_option("--columns", m_columns, "the number of columns of the picture");
    CLI::Option* firstOption = Command().add_option(
        "--first", m_first, "the image (numbered from 0) that starts the first row");
    Command()
        .add_flag("--auto", m_automatic,
                  "find the pictures, their grids and their arrangements with no column count; "
                  "the largest goes to the output, the others beside it with -2, -3, ... before "
                  "the extension; exit status 4 when no two images fit together")
        ->excludes(m_columnsOption)
        ->excludes(firstOption);
    SetOutputOption(Command().add_option(
        "-o,--output", m_output,
        "where to save the picture; its extension picks the format (default: "
        "<page title>.jpg beside the page); an existing folder gets <page title>.jpg "
        "inside; with several pages "
        "an existing folder"));
    AddPageOptions();
  }

  int Check() const override {
    if (!m_automatic && m_columnsOption->count() == 0) {
      return Fail(kExitUsage, "assemble needs --columns N or --auto (see tilvex-cli --help)");
    }
    if (Args().pages.size() > 1 && !m_output.empty() && !std::filesystem::is_directory(m_output)) {
      return Fail(kExitUsage,
                  "-o " + m_output + ": with several pages, -o names an existing folder");
    }
    // Never the nameless hidden file ".jpg" in it.
    if (m_output.ends_with('/') && !std::filesystem::is_directory(m_output)) {
      return Fail(kExitUsage, "-o " + m_output + ": no such folder");
    }
    return kExitOk;
  }

  int RunPage(const std::string& page) const override {
    return m_automatic ? RunAuto(page) : RunColumns(page);
  }

  std::optional<std::string> ChildOutput(const std::string& page) const override {
    if (m_output.empty()) return std::nullopt;
    return OutputFor(page);
  }

 private:
  // Where one page's picture goes: OUT, or "<page title>.jpg" in the folder OUT, or by default
  // "<page title>.jpg" beside the page.
  std::string OutputFor(const std::string& page) const {
    if (m_output.empty()) return DefaultOutput(page);
    if (!NamesFolder(m_output)) return m_output;
    return (std::filesystem::path(m_output) / (FileChoiceFromPath(page).fileTitle + ".jpg"))
        .string();
  }

  // Makes image k the first one, as a click on it does.
  int SelectFirst(CTilvexView& view) const {
    const int k = *m_first;
    if (k < 0 || k >= g_tileCount) {
      return Fail(kExitUsage, "--first " + std::to_string(k) + ": the page has " +
                                  std::to_string(g_tileCount) + " images, numbered from 0");
    }
    const Rect& at = g_tileRects[static_cast<size_t>(k)];
    if (IsRectEmpty(at)) {
      return Fail(kExitUsage, "--first " + std::to_string(k) + ": that image could not be decoded");
    }
    view.Handle(LeftButtonDown{MK_LBUTTON, {at.left, at.top}});
    return kExitOk;
  }

  int RunColumns(const std::string& page) const {
    const std::string requested = OutputFor(page);
    if (const int status = CheckOutput(SaveDialogAnswer(requested, "jpg"), page); status != 0) {
      return status;
    }
    CliHost host(page);
    host.SetColumnsAnswer(std::to_string(m_columns));
    host.SetSavePath(requested);
    CTilvexView view(host);
    view.m_deleteTempFiles = Args().deleteTemp ? 1 : 0;
    view.m_skipFirstRowMessage = 1;      // the reminder is for someone at the window
    view.SetImagesReadAfterSave(false);  // the process ends after the one save
    if (const int status = OpenPageStatus(view, page); status != kExitOk) return status;
    if (m_first) {
      if (const int status = SelectFirst(view); status != kExitOk) return status;
    }

    view.Handle(tilvex::Command{ID_START_AUTO_ATTACH});
    if (!view.m_canContinue) return kExitUsage;  // the count was refused, and the view said why
    view.Handle(tilvex::Command{ID_CONTINUE_ATTACHING});
    view.Handle(tilvex::Command{ID_FILE_SAVE});
    if (view.m_lastSave != SaveOutcome::kSaved) return kExitIo;

    PrintAssembledGrid(std::cout,
                       {view.m_columnCount,
                        {g_placementList.begin(), g_placementList.begin() + view.m_placedCount},
                        g_assembledImage.Width(),
                        g_assembledImage.Height(),
                        host.savedPath().value_or(requested)},
                       Args().json);
    return kExitOk;
  }

  // Assemble Automatically, once for each picture the page holds, each saved as File > Save does.
  int RunAuto(const std::string& page) const {
    const std::string output = SaveDialogAnswer(OutputFor(page), "jpg");
    if (const int status = CheckOutput(output, page); status != 0) return status;
    CliHost host(page);
    CTilvexView view(host);
    view.m_deleteTempFiles = Args().deleteTemp ? 1 : 0;
    view.SetImagesReadAfterSave(false);  // the process ends after its saves
    if (const int status = OpenPageStatus(view, page); status != kExitOk) return status;

    // Fewer than two images leave the command disabled, and then the view says nothing.
    if (!view.Handle(tilvex::Command{ID_ASSEMBLE_AUTOMATICALLY}))
      return Fail(kExitNothingFits, std::string(kMsgNoTwoImagesFit));
    if (view.ShownAutoPicture() < 0) return kExitNothingFits;  // the view said why
    const AutoResult& found = view.AutoPictures();
    AutoPrinter printer(std::cout, Args().json);
    for (int32_t i = 0; i < static_cast<int32_t>(found.pictures.size()); ++i) {
      if (i > 0) view.Handle(tilvex::Command{ID_ASSEMBLE_AUTOMATICALLY});
      host.SetSavePath(NumberedOutput(output, i));
      view.Handle(tilvex::Command{ID_FILE_SAVE});
      if (view.m_lastSave != SaveOutcome::kSaved) return kExitIo;
      const AutoPicture& picture = found.pictures[static_cast<size_t>(i)];
      printer.Add({picture.rows, picture.columns, picture.placement, g_assembledImage.Width(),
                   g_assembledImage.Height(), host.savedPath().value_or(NumberedOutput(output, i)),
                   picture.confidence, picture.source == PictureSource::kLayout});
    }
    printer.Finish(found.unplaced);
    return kExitOk;
  }

  int m_columns = 0;
  bool m_automatic = false;
  std::optional<int> m_first;
  std::string m_output;
  CLI::Option* m_columnsOption = nullptr;
};

}  // namespace

std::unique_ptr<PageCommand> MakeAssembleCommand(CLI::App& app) {
  return std::make_unique<AssembleCommand>(app);
}

}  // namespace tilvex
