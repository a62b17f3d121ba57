// A subcommand of tilvex-cli that handles the pages it is given one after another, each as one
// page alone: what it adds to the parser, how it checks its arguments and how it runs one page.
// main.cpp lists the commands; a new one is a class of its own and one more line there.
#pragma once

#include <CLI/CLI.hpp>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "view/tilvex_view.h"

namespace tilvex {

enum ExitStatus {
  kExitOk = 0,
  kExitIo = 1,
  kExitUsage = 2,
  kExitUnsupported = 3,
  kExitNothingFits = 4,
};

// "tilvex-cli: TEXT" on standard error; returns the status.
int Fail(int status, const std::string& text);

// The exit status of a page's scan: 0, or that of a failed scan; a warning on the way (a folder
// that could not be removed) is no failure.
int ScanStatus(ExtractStatus status);

// File > Open on the page, and its ScanStatus.
int OpenPageStatus(CTilvexView& view, const std::string& page);

// What every page command takes.
struct PageArgs {
  std::vector<std::string> pages;
  bool deleteTemp = false;
  bool json = false;
  int jobs = 1;
};

class PageCommand {
 public:
  virtual ~PageCommand() = default;
  PageCommand(const PageCommand&) = delete;
  PageCommand& operator=(const PageCommand&) = delete;

  const CLI::App& App() const { return *m_app; }
  const PageArgs& Args() const { return m_args; }

  // The arguments as a whole, once parsed: the status of a bad one (having said why), or 0.
  virtual int Check() const { return kExitOk; }
  // Handles one page in this process, from the state a fresh process has.
  virtual int RunPage(const std::string& page) const = 0;
  // Where the output of the page goes when a child process handles it alone; nothing when the
  // command was given no -o.
  virtual std::optional<std::string> ChildOutput(const std::string& /*page*/) const { return {}; }

  // Every page in turn, or up to --jobs of them at once in child processes that get this
  // process's own arguments for their one page; the output in page order. The worst status is
  // the highest. args: the arguments after the program's name.
  int RunPages(std::span<const std::string> args) const;

 protected:
  PageCommand(CLI::App& parent, const std::string& name, const std::string& description);
  CLI::App& Command() { return *m_app; }
  // The pages and the options every page command takes, after the command's own; they come last
  // in its help.
  void AddPageOptions();
  // An option whose value a child is given in its own form (ChildOutput), not as it came.
  void SetOutputOption(const CLI::Option* option) { m_output = option; }

 private:
  std::vector<std::string> ChildArgs(std::span<const std::string> args,
                                     const std::string& page) const;

  CLI::App* m_app;
  PageArgs m_args;
  const CLI::Option* m_jobs = nullptr;
  const CLI::Option* m_output = nullptr;
};

std::unique_ptr<PageCommand> MakeExtractCommand(CLI::App& app);
std::unique_ptr<PageCommand> MakeAssembleCommand(CLI::App& app);

}  // namespace tilvex
