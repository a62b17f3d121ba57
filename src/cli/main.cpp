// tilvex-cli: the program's commands without a window. Each subcommand runs the view's own
// handlers with this process as their host (page_command.h); this file parses the arguments and
// hands them to the command named.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/images_command.h"
#include "cli/page_command.h"

namespace {

using namespace tilvex;

bool IsCommand(const CLI::App& app, std::string_view name) {
  for (const CLI::App* command : app.get_subcommands({})) {
    if (command->get_name() == name) return true;
  }
  return false;
}

// Parses the arguments: nothing when a command is to run, else the status to end with (help and
// the version are printed, a mistake is explained).
std::optional<int> Parse(CLI::App& app, int argc, char** argv) {
  // CLI11 would only say that a subcommand is missing.
  if (argc > 1 && argv[1][0] != '-' && !IsCommand(app, argv[1])) {
    return Fail(kExitUsage,
                "unknown command '" + std::string(argv[1]) + "' (see tilvex-cli --help)");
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
    return Fail(kExitUsage, std::string(e.what()) + " (see tilvex-cli --help)");
  }
  return std::nullopt;
}

int Run(int argc, char** argv) {
  CLI::App app{
      "Tilvex gets the pictures out of a saved Opera Mini page (*.obml) and puts pictures that "
      "were cut into tiles back together.",
      "tilvex-cli"};
  app.set_version_flag("--version", std::string("tilvex-cli ") + TILVEX_VERSION);
  app.require_subcommand(1);

  // The commands, in the order --help lists them.
  std::vector<std::unique_ptr<PageCommand>> commands;
  commands.push_back(MakeExtractCommand(app));
  commands.push_back(MakeAssembleCommand(app));
  ImagesArgs images;
  const CLI::App* imagesCommand = AddImagesCommand(app, images);

  if (const std::optional<int> status = Parse(app, argc, argv)) return *status;
  if (imagesCommand->parsed()) return RunImages(images);
  const std::vector<std::string> args(argv + 1, argv + argc);
  for (const auto& command : commands) {
    if (!command->App().parsed()) continue;
    if (const int status = command->Check(); status != kExitOk) return status;
    return command->RunPages(args);
  }
  return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  const int status = Run(argc, argv);
#ifdef TILVEX_FULL_TEARDOWN
  return status;
#else
  // A process about to end need not give back the page's pictures block by block (1.7 ms for
  // 100 tiles): the kernel takes the whole address space at once. The sanitizer builds end
  // normally, so that every destructor runs and the leak check sees what they leave.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(status);
#endif
}
