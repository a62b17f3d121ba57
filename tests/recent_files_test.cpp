/*
 * Checks that the recent-files list stays ordered newest first and that long paths are cut down to
 * fit a menu line.
 */
#include "view/recent_files.h"

#include <gtest/gtest.h>

namespace tilvex {
namespace {

TEST(RecentFiles, KeepsTheFourLatestWithoutRepeats) {
  RecentFileList list;
  // Adding e pushes a out, leaving e, d, c, b; adding c again then moves it to the front rather
  // than storing it twice.
  for (const char* path : {"/a.obml", "/b.obml", "/c.obml", "/d.obml", "/e.obml", "/c.obml"}) {
    list.Add(path);
  }
  EXPECT_EQ(list.Paths(), (std::vector<std::string>{"/c.obml", "/e.obml", "/d.obml", "/b.obml"}));
  list.Remove("/e.obml");
  EXPECT_EQ(list.Paths(), (std::vector<std::string>{"/c.obml", "/d.obml", "/b.obml"}));
  EXPECT_EQ(RecentFileList({"/x", "", "/y", "/x"}).Paths(), (std::vector<std::string>{"/x", "/y"}))
      << "a stored list keeps its order; blanks and repeats go";
}

TEST(RecentFiles, MenuTextsAreNumberedShortenedAndEscaped) {
  RecentFileList list;
  list.Add("/home/me/pages/very/deep/folder/site.obml");
  list.Add("/tmp/R&D.obml");
  EXPECT_EQ(list.MenuTexts(),
            (std::vector<std::string>{"&1 /tmp/R&&D.obml", "&2 /home/.../folder/site.obml"}));
}

TEST(RecentFiles, AbbreviationFitsTheMenu) {
  // Folders after the first give way to "..." until the text has at most 30 characters: keeping
  // deep in the first long path would give 31. When even ".../" and the name are too long, the
  // bare name stays, cut at 30 characters if needed.
  const std::pair<const char*, const char*> cases[] = {
      {"/short/site.obml", "/short/site.obml"},
      {"/home/me/pages/very/deep/folder/site.obml", "/home/.../folder/site.obml"},
      {"relative/one/two/three/four/five.obml", "relative/.../four/five.obml"},
      {"/a-rather-long-first-folder/x/name.obml", ".../name.obml"},
      {"/p/a-name-of-27-chars-xx.obml", "/p/a-name-of-27-chars-xx.obml"},
      {"/pp/a-file-name-28-chars-xx.obml", "a-file-name-28-chars-xx.obml"},
      {"/p/an-extremely-long-file-name-that-cannot-fit.obml", "an-extremely-long-file-name-th"},
  };
  for (const auto& [path, shown] : cases) {
    const std::string text = AbbreviatePath(path, 30);
    EXPECT_EQ(text, shown) << path;
    EXPECT_LE(text.size(), 30u) << path;
  }
}

}  // namespace
}  // namespace tilvex
