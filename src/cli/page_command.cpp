/*
 * Runs a command over its pages, either in this process one after another or in child processes
 * that get one page each. The parser fills m_args, so RunPages must come after parsing. For
 * children, ChildArgs rebuilds a command line per page from the raw arguments, and RunInChildren
 * runs them. Both ways yield the highest status.
 */
#include "cli/page_command.h"

#include <algorithm>
#include <iostream>

#include "cli/page_jobs.h"
#include "platform/file_choice.h"
#include "tiles/extract.h"
#include "tiles/tile_store.h"

namespace tilvex {

namespace {

// More processes than this would only wait for each other.
constexpr int kMaxJobs = 1024;

// An option's name as given ("--jobs" of "--jobs=2", "-o" of "-oOUT") and whether its value is
// in the same argument.
struct OptionWord {
  std::string name;
  bool valueAttached = false;
};

std::optional<OptionWord> AsOption(const std::string& arg) {
  if (arg.size() < 2 || arg[0] != '-') return std::nullopt;  // "-" alone names a page
  if (arg[1] == '-') {
    // Without "=" the position is npos and substr keeps the whole word, so "--json" stays as it
    // is.
    const size_t equals = arg.find('=');
    return OptionWord{arg.substr(0, equals), equals != std::string::npos};
  }
  return OptionWord{arg.substr(0, 2), arg.size() > 2};
}

}  // namespace

int Fail(int status, const std::string& text) {
  std::cerr << "tilvex-cli: " << text << '\n';
  return status;
}

int ScanStatus(ExtractStatus status) {
  switch (status) {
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

int OpenPageStatus(CTilvexView& view, const std::string& page) {
  return ScanStatus(view.Handle(PageChosen{FileChoiceFromPath(page)}));
}

PageCommand::PageCommand(CLI::App& parent, const std::string& name, const std::string& description)
    : m_app(parent.add_subcommand(name, description)) {}

void PageCommand::AddPageOptions() {
  // The parser writes into m_args through the references bound here, so this object must still
  // exist when parsing runs.
  m_app->add_option("PAGE", m_args.pages, "the pages (*.obml), handled one after another")
      ->required();
  m_app->add_flag("--delete-temp", m_args.deleteTemp,
                  "delete the extracted files and their folder once they are loaded");
  m_app->add_flag("--json", m_args.json,
                  "print one JSON object per page, one per line, instead of text");
  m_jobs = m_app
               ->add_option("--jobs", m_args.jobs,
                            "handle up to N pages at once, each in a process of its own; the "
                            "output stays in page order")
               ->check(CLI::Range(1, kMaxJobs));
}

std::vector<std::string> PageCommand::ChildArgs(std::span<const std::string> args,
                                                const std::string& page) const {
  std::vector<std::string> call{m_app->get_name()};
  // The arguments after the command's name, less the pages, --jobs and -o.
  const auto first = std::find(args.begin(), args.end(), m_app->get_name());
  // When the name is not found, first is already the end and must not be advanced; the child then
  // gets only what is appended below.
  for (auto at = first == args.end() ? first : first + 1; at != args.end(); ++at) {
    if (*at == "--") break;  // only pages follow
    const std::optional<OptionWord> word = AsOption(*at);
    if (!word) continue;
    const CLI::Option* option = m_app->get_option_no_throw(word->name);
    const bool takesValue = option != nullptr && option->get_expected_min() > 0;
    // A child without --jobs has the default of 1 and handles its page itself.
    const bool passedOn = option != m_jobs && option != m_output;
    if (passedOn) call.push_back(*at);
    // A value in the next argument goes with its option: of "--jobs 4 --json a.obml" both "--jobs"
    // and "4" are dropped, "--json" is kept and the page is skipped.
    if (takesValue && !word->valueAttached && at + 1 != args.end()) {
      ++at;
      if (passedOn) call.push_back(*at);
    }
  }
  if (const std::optional<std::string> output = ChildOutput(page)) {
    call.insert(call.end(), {"-o", *output});
  }
  // A page named "-d.obml" is a page, not an option.
  call.insert(call.end(), {"--", page});
  return call;
}

int PageCommand::RunPages(std::span<const std::string> args) const {
  if (m_args.jobs > 1 && m_args.pages.size() > 1) {
    std::vector<PageCall> calls;
    for (const auto& page : m_args.pages) calls.push_back({page, ChildArgs(args, page)});
    return RunInChildren(calls, m_args.jobs);
  }
  int worst = kExitOk;
  for (const auto& page : m_args.pages) {
    ResetTileStore();
    // A failed page does not stop the later ones: statuses 0, 3 and 1 give 3.
    worst = std::max(worst, RunPage(page));
    std::cout.flush();
  }
  return worst;
}

}  // namespace tilvex
