// tilvex-cli run as a user runs it: a real process, its output, its exit status and the files it
// leaves.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "test_support.h"

namespace tilvex {
namespace {

namespace fs = std::filesystem;

struct CliRun {
  int status = -1;
  std::string out;
  std::string err;
};

std::string Quote(const std::string& arg) {
  std::string quoted = "'";
  for (char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

CliRun RunCli(const std::vector<std::string>& args, const test::TempDir& dir) {
  std::string command = Quote(TILVEX_CLI_PATH);
  for (const auto& arg : args) command += " " + Quote(arg);
  const std::string errPath = dir / "stderr.txt";
  command += " 2>" + Quote(errPath);
  CliRun run;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
  const int status = ::pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  const auto err = test::ReadFile(errPath);
  run.err.assign(err.begin(), err.end());
  return run;
}

int CountLines(const std::string& text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

class Cli : public testing::Test {
 protected:
  void SetUp() override { fs::copy_file(TILVEX_DEMO_PAGE, page); }

  test::TempDir dir;
  const std::string page = dir / "demo.obml";
};

TEST_F(Cli, ExtractListsTheTwelveTilesOfTheDemoAndLeavesTheirFiles) {
  const CliRun run = RunCli({"extract", page}, dir);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(CountLines(run.out), 13);
  EXPECT_NE(run.out.find("0 160x120 24bpp " + (dir / "demo/demo_0.jpg") + "\n"), std::string::npos)
      << run.out;
  EXPECT_TRUE(run.out.ends_with("\n12 images\n")) << run.out;
  int files = 0;
  for (const auto& entry : fs::directory_iterator(dir / "demo")) {
    EXPECT_EQ(entry.path().extension(), ".jpg");
    ++files;
  }
  EXPECT_EQ(files, 12);
}

TEST_F(Cli, ExtractJsonDescribesEveryImage) {
  const CliRun run = RunCli({"extract", "--json", page}, dir);
  ASSERT_EQ(run.status, 0) << run.err;
  const auto json = nlohmann::json::parse(run.out);
  EXPECT_EQ(json["page"], page);
  EXPECT_EQ(json["folder"], dir / "demo");
  ASSERT_EQ(json["images"].size(), 12u);
  const auto& last = json["images"][11];
  EXPECT_EQ(last["index"], 11);
  EXPECT_EQ(last["file"], dir / "demo/demo_11.jpg");
  EXPECT_EQ(last["width"], 160);
  EXPECT_EQ(last["height"], 120);
  EXPECT_EQ(last["bits"], 24);
}

TEST_F(Cli, DeleteTempLeavesNeitherFilesNorFolder) {
  const CliRun run = RunCli({"extract", page, "--delete-temp", "--json"}, dir);
  ASSERT_EQ(run.status, 0) << run.err;
  const auto json = nlohmann::json::parse(run.out);
  ASSERT_EQ(json["images"].size(), 12u);
  EXPECT_TRUE(json["images"][0]["file"].is_null());
  EXPECT_FALSE(fs::exists(dir / "demo"));
}

struct FailureCase {
  const char* name;
  std::vector<std::string> args;
  int status;
  const char* says;
};

TEST_F(Cli, FailuresSayWhatWentWrongOnOneLineWithTheirStatus) {
  std::vector<uint8_t> tooMany;
  for (int i = 0; i < 101; ++i) tooMany.insert(tooMany.end(), {0xFF, 0xD8, 0xFF, 0xE0, 0});
  test::WriteFile(dir / "many.obml", tooMany);
  const FailureCase cases[] = {
      {"no_command", {}, 2, "subcommand"},
      {"unknown_command", {"explode", page}, 2, "explode"},
      {"no_page", {"extract"}, 2, "PAGE"},
      {"unknown_option", {"extract", page, "--frobnicate"}, 2, "frobnicate"},
      {"missing_page", {"extract", dir / "nope.obml"}, 1, "Could not open file"},
      {"folder_as_page", {"extract", dir.path().string()}, 1, "Could not open file"},
      {"too_many_pictures", {"extract", dir / "many.obml"}, 3, "Unsupported"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    const CliRun run = RunCli(c.args, dir);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(CountLines(run.err), 1) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_TRUE(run.out.empty()) << run.out;
  }
}

TEST_F(Cli, HelpAndVersionGoToStandardOutput) {
  const CliRun help = RunCli({"--help"}, dir);
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("extract"), std::string::npos);
  const CliRun version = RunCli({"--version"}, dir);
  EXPECT_EQ(version.status, 0);
  EXPECT_TRUE(version.out.starts_with("tilvex-cli ")) << version.out;
}

TEST_F(Cli, NamesWithSpacesQuotesAndDashesAreTakenAsTheyAre) {
  const std::string odd = dir / "-it's a \"page\" $HOME;.obml";
  fs::copy_file(page, odd);
  const CliRun run = RunCli({"extract", "--json", "--", odd}, dir);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(nlohmann::json::parse(run.out)["images"].size(), 12u);
  EXPECT_TRUE(fs::exists(dir / "-it's a \"page\" $HOME;/-it's a \"page\" $HOME;_0.jpg"));
}

}  // namespace
}  // namespace tilvex
