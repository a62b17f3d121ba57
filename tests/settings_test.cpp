/*
 * Checks how two option bytes travel between the settings file, the view and the options dialog.
 * The view reads the file when it is made, so a test that needs stored values writes them first.
 * The settings command then shows the current options through the fake host, whose prepared answer
 * stands for OK or, when empty, for Cancel. Each test works in a temporary directory of its own.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "platform/fault.h"
#include "settings/settings_file.h"
#include "test_support.h"
#include "tiles/tile_store.h"
#include "view/tilvex_view.h"

namespace tilvex {
namespace {

using Bytes = std::vector<uint8_t>;

class Settings : public testing::Test {
 protected:
  // Injected faults and the tile store outlive a single test, so both are cleared here, while the
  // temporary directory still exists.
  void TearDown() override {
    ClearFaults();
    ResetTileStore();
  }

  std::string File() const { return dir / "setting.dat"; }

  test::TempDir dir;
  test::FakeHost host;
};

TEST_F(Settings, PathJoinsTheDirectoryAndTheFileName) {
  EXPECT_EQ(SettingsPath("/home/me"), "/home/me/setting.dat");
  EXPECT_EQ(SettingsPath("/"), "/setting.dat");
  EXPECT_EQ(SettingsPath(""), "") << "no directory, no file";
}

TEST_F(Settings, ReadsUpToTwoBytesAsTheyAre) {
  struct Case {
    const char* name;
    // nullopt means that no file is there, an empty Bytes a file of length zero; both read as {0,
    // 0}.
    std::optional<Bytes> file;
    Options options;
  };
  const Case cases[] = {
      {"no_file", std::nullopt, {0, 0}},
      {"empty", Bytes{}, {0, 0}},
      {"one_byte", Bytes{1}, {1, 0}},
      {"both", Bytes{0, 1}, {0, 1}},
      {"other_values", Bytes{5, 255}, {5, 255}},
      {"longer", Bytes{1, 1, 7, 7}, {1, 1}},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(File());
    if (c.file) test::WriteFile(File(), *c.file);
    EXPECT_EQ(ReadSettings(File()), c.options) << c.name;
  }
  std::filesystem::create_directory(dir / "folder");
  EXPECT_EQ(ReadSettings(dir / "folder"), (Options{0, 0})) << "a folder is no settings file";
}

TEST_F(Settings, TheViewReadsThemWhenItIsMade) {
  test::WriteFile(File(), {5});
  CTilvexView view(host, dir.path().string());
  EXPECT_EQ(view.m_skipFirstRowMessage, 5);
  EXPECT_EQ(view.m_deleteTempFiles, 0);
  EXPECT_EQ(g_settingsPath, File());

  // The file still holds 5, so the 0 shows that a view made without a directory does not pick it
  // up.
  CTilvexView withoutSettings(host);
  EXPECT_EQ(withoutSettings.m_skipFirstRowMessage, 0);
}

TEST_F(Settings, CancelChangesNeitherTheOptionsNorTheFile) {
  test::WriteFile(File(), {1, 0, 9});
  CTilvexView view(host, dir.path().string());
  host.optionsAnswer.reset();
  EXPECT_TRUE(view.Handle(Command{ID_SETTINGS}));
  EXPECT_EQ(host.optionsShown, (std::vector<OptionChoice>{{true, false}}));
  EXPECT_EQ(view.m_skipFirstRowMessage, 1);
  // The third byte is the witness: OK stores only two bytes, so any rewrite would have lost the 9.
  EXPECT_EQ(test::ReadFile(File()), (Bytes{1, 0, 9}));
}

TEST_F(Settings, OkWritesExactlyTwoBytesAndTheNextCommandUsesThem) {
  CTilvexView view(host, dir.path().string());
  host.optionsAnswer = OptionChoice{false, true};
  view.Handle(Command{ID_SETTINGS});
  EXPECT_EQ(test::ReadFile(File()), (Bytes{0, 1}));
  EXPECT_EQ(view.m_deleteTempFiles, 1);

  // The very next Open deletes what it extracted.
  test::WriteFile(dir / "page.obml", test::EncodeJpeg(8, 8));
  host.openPath = dir / "page.obml";
  view.Handle(Command{ID_FILE_OPEN});
  // The tile is counted even though the extraction folder is gone, so deleting the files does not
  // cost the loaded picture.
  EXPECT_EQ(g_tileCount, 1);
  EXPECT_FALSE(std::filesystem::exists(dir / "page"));

  // Changed behind the view's back to three bytes, so the check below fails if the old values or
  // the old length survive the write.
  test::WriteFile(File(), {7, 7, 7});
  host.optionsAnswer = OptionChoice{true, true};
  view.Handle(Command{ID_SETTINGS});
  EXPECT_EQ(test::ReadFile(File()), (Bytes{1, 1})) << "stored as 00 or 01, and only two bytes";
}

TEST_F(Settings, AFileThatCannotBeWrittenIsReportedAndTheOptionsStillApply) {
  CTilvexView view(host, dir.path().string());
  // Set before the command, so that creating the file fails with EACCES, whose system text is the
  // "Permission denied" looked for below.
  InjectFault(FsOp::kCreateFile, 0, EACCES);
  host.optionsAnswer = OptionChoice{true, false};
  view.Handle(Command{ID_SETTINGS});
  EXPECT_EQ(view.m_skipFirstRowMessage, 1);
  // Must stop the test on failure, since the next lines index messages[0].
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_NE(host.messages[0].find(File()), std::string::npos) << host.messages[0];
  EXPECT_NE(host.messages[0].find("Permission denied"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(File()));
}

}  // namespace
}  // namespace tilvex
