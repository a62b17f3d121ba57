// tilvex-cli run as a user runs it: a real process, its output, its exit status and the files it
// leaves.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>

#include "obml_sample.h"
#include "oracles/picture_readers.h"
#include "test_support.h"

namespace tilvex {
namespace {

namespace fs = std::filesystem;

// What one run gave back. The status stays -1 if the shell could not be started, and is -1 too
// when the program ended by a signal, so it equals none of the statuses from 0 to 4 that these
// tests expect.
struct CliRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Inside single quotes the shell expands nothing, so one character needs care: the single quote
// itself. It becomes close, escaped quote, reopen: it's turns into 'it'\''s'. An empty argument
// becomes '' and so still reaches the program as an argument, and bytes that are not UTF-8 pass
// through as they are.
std::string Quote(const std::string& arg) {
  std::string quoted = "'";
  for (char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Runs tilvex-cli with args; a shell runs `before` first (a resource limit, a change of folder).
CliRun RunCli(const std::vector<std::string>& args, const test::TempDir& dir,
              const std::string& before = "") {
  // popen hands back standard output alone, so standard error goes through a file. Runs in one
  // folder share that file and each one empties it first, which is why it is read into the result
  // before returning. It also shows up when a test lists the folder.
  const std::string errPath = dir / "stderr.txt";
  // The shell redirects first: under a low limit on open files it could not do it after.
  std::string command = "exec 2>" + Quote(errPath) + "; " +
                        (before.empty() ? "" : before + " && ") + "exec " + Quote(TILVEX_CLI_PATH);
  // File names in these tests hold spaces, quotes, dollar signs and semicolons; an unquoted one
  // would be split, expanded or end the command.
  for (const auto& arg : args) command += " " + Quote(arg);
  CliRun run;
  // The command ends in exec, so the program takes the shell's place and the status collected
  // below is its own. Were it a child of the shell, a death by signal would reach us as an
  // ordinary exit code above 128.
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
  // Called after the output has been read to its end: closing the pipe earlier would cut the
  // output short and could end the program with SIGPIPE. It also waits for the program, so the
  // file read below is complete.
  const int status = ::pclose(pipe);
  // The wait status packs exit code and signal into one number; WEXITSTATUS has meaning only when
  // WIFEXITED holds.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  const auto err = test::ReadFile(errPath);
  run.err.assign(err.begin(), err.end());
  return run;
}

// Counts newline characters, so text after the last newline is not counted: "a\nb" gives 1. A test
// that expects one line therefore also requires that the line is ended.
int CountLines(const std::string& text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// Gives each test a temporary folder of its own with a copy of the demo page. The program puts its
// segment folder and default output beside the page, so working on a copy keeps them out of the
// source tree and keeps tests apart. `dir` must stay declared before `page`, whose initializer
// uses it.
class Cli : public testing::Test {
 protected:
  // Runs after the members are initialized, so `page` already names the target. copy_file throws
  // if the target exists or cannot be written, which fails the test before its body starts.
  void SetUp() override { fs::copy_file(TILVEX_DEMO_PAGE, page); }

  test::TempDir dir;
  const std::string page = dir / "demo.obml";
};

TEST_F(Cli, ExtractListsTheTwelveTilesOfTheDemoAndLeavesTheirFiles) {
  const CliRun run = RunCli({"extract", page}, dir);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // One line for each of the 12 tiles plus the closing count.
  EXPECT_EQ(CountLines(run.out), 13);
  EXPECT_NE(run.out.find("0 160x120 24bpp " + (dir / "demo/demo_0.jpg") + "\n"), std::string::npos)
      << run.out;
  // The newline before the count makes it a whole line of its own; without it a larger number
  // ending in 12 would pass as well.
  EXPECT_TRUE(run.out.ends_with("\n12 images\n")) << run.out;
  // The folder is counted apart from the listing, so a tile that was listed but not written, or
  // written but not listed, makes the test fail.
  int files = 0;
  for (const auto& entry : fs::directory_iterator(dir / "demo")) {
    EXPECT_EQ(entry.path().extension(), ".jpg");
    ++files;
  }
  EXPECT_EQ(files, 12);
}

// The JSON form carries the facts of the text listing under named keys. Indexes start at 0, so the
// last of the 12 images is 11, both in its entry and in its file name.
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

// The images are still described, but their "file" is null, since a path would name something
// already removed. The options stand after the page here, which checks that the order of options
// and page is free.
TEST_F(Cli, DeleteTempLeavesNeitherFilesNorFolder) {
  const CliRun run = RunCli({"extract", page, "--delete-temp", "--json"}, dir);
  ASSERT_EQ(run.status, 0) << run.err;
  const auto json = nlohmann::json::parse(run.out);
  ASSERT_EQ(json["images"].size(), 12u);
  EXPECT_TRUE(json["images"][0]["file"].is_null());
  EXPECT_FALSE(fs::exists(dir / "demo"));
}

// A folder that cannot be removed is a warning: the listing still comes, with status 0.
TEST_F(Cli, AFolderLeftBehindIsAWarningNotAFailure) {
  // The folder exists before the run and holds a file the program did not write. Extraction must
  // accept the existing folder, and the removal must spare the foreign file, which is what keeps
  // the folder from being removed.
  fs::create_directory(dir / "demo");
  test::WriteFile(dir / "demo/notes.txt", {'k', 'e', 'e', 'p'});
  const CliRun run = RunCli({"extract", page, "--delete-temp"}, dir);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(CountLines(run.out), 13) << run.out;
  EXPECT_NE(run.out.find("12 images"), std::string::npos) << run.out;
  EXPECT_EQ(run.err, "tilvex-cli: can not delete temporary folder\n");
  EXPECT_TRUE(fs::exists(dir / "demo/notes.txt"));
}

// One command line that must fail. `says` is a part of the message, not the whole of it. It and
// `name` are bare pointers: a case built from a string's c_str() needs that string to live until
// the cases have run.
struct FailureCase {
  const char* name;
  std::vector<std::string> args;
  int status;
  const char* says;
};

// Each case fails with its status and one line on standard error that says what went wrong,
// and prints nothing on standard output.
template <size_t N>
void ExpectFailures(const FailureCase (&cases)[N], const test::TempDir& dir) {
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases of one table run in the same folder, one after the other, so whatever one case
    // leaves there is seen by those after it.
    const CliRun run = RunCli(c.args, dir);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(CountLines(run.err), 1) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_TRUE(run.out.empty()) << run.out;
  }
}

// The statuses tell kinds of failure apart: 2 for a command line that cannot be used, 1 for a page
// that cannot be opened, 3 for a page that is refused.
TEST_F(Cli, FailuresSayWhatWentWrongOnOneLineWithTheirStatus) {
  std::vector<uint8_t> tooMany;
  // Each round adds the four bytes that begin a JFIF picture and a zero, 505 bytes in all. None of
  // them is a whole picture, so the refusal cannot depend on decoding them.
  for (int i = 0; i < 101; ++i) tooMany.insert(tooMany.end(), {0xFF, 0xD8, 0xFF, 0xE0, 0});
  test::WriteFile(dir / "many.obml", tooMany);
  const FailureCase cases[] = {
      {"no_command", {}, 2, "subcommand"},
      {"unknown_command", {"explode", page}, 2, "explode"},
      {"no_page", {"extract"}, 2, "PAGE"},
      {"no_page_after_the_end_of_options", {"extract", "--"}, 2, "PAGE"},
      {"unknown_option", {"extract", page, "--frobnicate"}, 2, "frobnicate"},
      // Left alone, an unknown option used to be reported as a missing page.
      {"unknown_option_alone", {"extract", "--frobnicate"}, 2, "frobnicate"},
      {"unknown_short_option_alone", {"extract", "-d.obml"}, 2, "-d.obml"},
      {"unknown_option_before_columns", {"assemble", "-x", "--columns", "4"}, 2, "-x"},
      {"missing_page", {"extract", dir / "nope.obml"}, 1, "Could not open file"},
      {"folder_as_page", {"extract", dir.path().string()}, 1, "Could not open file"},
      {"too_many_pictures", {"extract", dir / "many.obml"}, 3, "Unsupported"},
  };
  ExpectFailures(cases, dir);
}

TEST_F(Cli, NamesThatAreNotUtf8AreKeptAsBytesAndShownReplacedInJson) {
  // The byte E9 followed by a space is not valid UTF-8, though Linux allows it in a file name. The
  // space also ends the hex escape in the literal; a hex digit right after it would be read as
  // part of the escape.
  const std::string odd = dir / "caf\xe9 page.obml";
  fs::copy_file(page, odd);
  const CliRun run = RunCli({"extract", "--json", odd}, dir);
  ASSERT_EQ(run.status, 0) << run.err;
  const auto json = nlohmann::json::parse(run.out);
  EXPECT_EQ(json["images"].size(), 12u);
  // JSON text must be UTF-8, so the stray byte is shown as EF BF BD, the encoding of the
  // replacement character U+FFFD. Such a path can no longer be used to open the file, so the check
  // below looks for the file under its real bytes.
  EXPECT_EQ(json["page"], dir / "caf\xef\xbf\xbd page.obml");
  EXPECT_TRUE(fs::exists(dir / "caf\xe9 page/caf\xe9 page_11.jpg"));
}

TEST_F(Cli, AssembleWritesNothingButTheSegmentFolderAndTheOutput) {
  const CliRun run = RunCli({"assemble", page, "--columns", "4", "-o", dir / "out.tga"}, dir);
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    names.push_back(entry.path().filename().string());
  }
  // directory_iterator promises no order, so the names are sorted before they are compared with a
  // fixed list. Comparing the whole list is what catches an unexpected extra file.
  std::sort(names.begin(), names.end());
  // stderr.txt is this test's own capture of the program's standard error.
  EXPECT_EQ(names, (std::vector<std::string>{"demo", "demo.obml", "out.tga", "stderr.txt"}));
}

// Neither call names a subcommand, which by itself would be a failure with status 2; these two
// options must be answered before that is checked.
TEST_F(Cli, HelpAndVersionGoToStandardOutput) {
  const CliRun help = RunCli({"--help"}, dir);
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("extract"), std::string::npos);
  const CliRun version = RunCli({"--version"}, dir);
  EXPECT_EQ(version.status, 0);
  EXPECT_TRUE(version.out.starts_with("tilvex-cli ")) << version.out;
}

TEST_F(Cli, NamesWithSpacesQuotesAndDashesAreTakenAsTheyAre) {
  // Each odd character tests something: the quote and the semicolon would break an unquoted shell
  // command, $HOME would be expanded, and the name has to serve unchanged for the folder and, with
  // _0.jpg added, for the file in it.
  const std::string odd = dir / "-it's a \"page\" $HOME;.obml";
  fs::copy_file(page, odd);
  const CliRun run = RunCli({"extract", "--json", "--", odd}, dir);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(nlohmann::json::parse(run.out)["images"].size(), 12u);
  EXPECT_TRUE(fs::exists(dir / "-it's a \"page\" $HOME;/-it's a \"page\" $HOME;_0.jpg"));
}

// The pixels of a PNG file, read by the oracle's reader, as 24-bit blue, green, red rows.
std::optional<TileImage> ReadPng(const std::string& path) {
  // Reading goes through the test's own reader, not the program's code, so a mistake shared by the
  // program's writer and reader cannot hide. A file the reader rejects gives nullopt.
  const auto read = oracle::ReadPng(test::ReadFile(path));
  if (!read) return std::nullopt;
  const oracle::Picture& picture = read->picture;
  std::optional<TileImage> image(std::in_place);
  image->Create(picture.width, picture.height, 24);
  for (int32_t y = 0; y < picture.height; ++y) {
    for (int32_t x = 0; x < picture.width; ++x) {
      const uint8_t* src = picture.Pixel(x, y);
      uint8_t* dst = image->PixelAddress(x, y);
      // The reader gives red first and TileImage holds blue first, so the outer two channels
      // change places. Without the swap the comparison with tiles loaded from JPEG would fail
      // wherever red and blue differ.
      dst[0] = src[2], dst[1] = src[1], dst[2] = src[0];
    }
  }
  return image;
}

TEST_F(Cli, AssemblePutsEveryDemoTileBackInItsPlace) {
  const std::string out = dir / "demo.png";
  const CliRun run = RunCli({"assemble", page, "--columns", "4", "-o", out}, dir);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // The text output is the grid of page numbers, one line a row, then the size and the path. Four
  // columns of 160 make 640, and 12 tiles in 4 columns are 3 rows of 120, which make 360.
  EXPECT_EQ(run.out, "0 1 2 3\n4 5 6 7\n8 9 10 11\n640x360 " + out + "\n");

  // The tiles as the page holds them, in raster order, joined by hand.
  TileImage expected;
  ASSERT_TRUE(expected.Create(640, 360, 24));
  for (int k = 0; k < 12; ++k) {
    TileImage tile;
    // The tiles come from the segment files that the run above left behind, so this loop depends
    // on that run having been made without --delete-temp.
    ASSERT_TRUE(tile.LoadFromFile(dir / ("demo/demo_" + std::to_string(k) + ".jpg")));
    for (int32_t y = 0; y < 120; ++y) {
      // Tile k goes to column k % 4 and row k / 4: tile 6 starts at x = 2 * 160 = 320 and y = 1 *
      // 120 = 120. It is copied a row at a time, 480 bytes each, because the next row of the wide
      // picture does not follow the end of the tile's row.
      std::memcpy(expected.PixelAddress(k % 4 * 160, k / 4 * 120 + y), tile.RowAddress(y), 160 * 3);
    }
  }
  const auto saved = ReadPng(out);
  ASSERT_TRUE(saved.has_value());
  ASSERT_EQ(saved->Width(), 640);
  ASSERT_EQ(saved->Height(), 360);
  for (int32_t y = 0; y < 360; ++y) {
    // PNG keeps pixels exactly, so the bytes can be compared for equality; a JPEG output could not
    // be tested this way. Only the 1920 bytes of pixels are compared, leaving out any padding at a
    // row's end, and the first differing row stops the test.
    ASSERT_EQ(std::memcmp(saved->RowAddress(y), expected.RowAddress(y), 640 * 3), 0) << "row " << y;
  }
}

// --first 0 is given outright here and must lead to the same placement as leaving it out. Without
// -o the picture takes the page's name with .jpg, in the page's folder.
TEST_F(Cli, AssembleJsonAndTheDefaultOutputBesideThePage) {
  const CliRun run = RunCli({"assemble", page, "--columns", "4", "--first", "0", "--json"}, dir);
  ASSERT_EQ(run.status, 0) << run.err;
  const auto json = nlohmann::json::parse(run.out);
  EXPECT_EQ(json["columns"], 4);
  EXPECT_EQ(json["placement"], (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
  EXPECT_EQ(json["width"], 640);
  EXPECT_EQ(json["height"], 360);
  EXPECT_EQ(json["output"], dir / "demo.jpg");
  const auto jpeg = test::ReadFile(dir / "demo.jpg");
  ASSERT_GT(jpeg.size(), 3u);
  // FF D8 opens every JPEG file, so this shows that the content agrees with the extension. The
  // size check above keeps the two indexes inside the vector.
  EXPECT_EQ(jpeg[0], 0xFF);
  EXPECT_EQ(jpeg[1], 0xD8);
}

TEST_F(Cli, AssembleRefusesWhatItCannotDo) {
  test::WriteFile(dir / "keep.png", {'o', 'l', 'd'});
  // The page has 12 images, so the range offered for columns is 1 to 11, and --first, counted from
  // 0, may be 11 at most: 12 is the first value past the end. The missing folder gives status 1,
  // unlike the rest, which give 2 as wrong usage.
  const FailureCase cases[] = {
      {"no_columns", {"assemble", page}, 2, "columns"},
      {"too_many_columns", {"assemble", page, "--columns", "12"}, 2, "from 1 to 11"},
      {"no_column", {"assemble", page, "--columns", "0"}, 2, "from 1 to 11"},
      {"columns_not_a_number", {"assemble", page, "--columns", "four"}, 2, "columns"},
      {"first_past_the_end", {"assemble", page, "--columns", "4", "--first", "12"}, 2, "--first"},
      {"unknown_format", {"assemble", page, "--columns", "4", "-o", dir / "out.txt"}, 2, "out.txt"},
      {"missing_folder",
       {"assemble", page, "--columns", "4", "-o", dir / "none/out.png"},
       1,
       "none/out.png"},
      {"auto_and_columns", {"assemble", page, "--auto", "--columns", "4"}, 2, "--columns"},
      {"auto_and_first", {"assemble", page, "--auto", "--first", "0"}, 2, "--first"},
      {"auto_unknown_format", {"assemble", page, "--auto", "-o", dir / "out.txt"}, 2, "out.txt"},
  };
  ExpectFailures(cases, dir);
  EXPECT_FALSE(fs::exists(dir / "out.txt"));
  EXPECT_EQ(test::ReadFile(dir / "keep.png"), (std::vector<uint8_t>{'o', 'l', 'd'}));
}

TEST_F(Cli, AnOutputItCannotWriteIsRefusedBeforeThePageIsOpened) {
  // Three ways to have no usable extension: an unknown one, an empty one after the dot, and a
  // known one that is not the last. A name with no dot at all is different: it gets .jpg.
  for (const char* name : {"out.txt", "out.", "out.jpg.bak"}) {
    SCOPED_TRACE(name);
    const CliRun run = RunCli({"assemble", page, "--columns", "4", "-o", dir / name}, dir);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(name), std::string::npos) << run.err;
    // Opening a page creates its segment folder, so the folder's absence is the evidence that the
    // output was checked first.
    EXPECT_FALSE(fs::exists(dir / "demo")) << "the page was opened";
    EXPECT_FALSE(fs::exists(dir / name));
  }
}

// The PNG, GIF and TIFF writers load their library when they save: with it unloadable (a file of
// its name that is no library, found first) that save fails and says why, the rest still works.
TEST_F(Cli, AWriterWhoseLibraryCannotBeLoadedFailsAndSaysWhich) {
  const struct {
    const char* extension;
    const char* soname;
    const char* says;
  } cases[] = {
      {"png", "libspng.so.0", "PNG pictures need libspng.so.0, which could not be loaded"},
      {"gif", "libgif.so.7", "GIF pictures need libgif.so.7, which could not be loaded"},
      {"tif", "libtiff.so.6", "TIFF pictures need libtiff.so.6, which could not be loaded"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extension);
    const std::string libs = dir / (std::string("libs_") + c.extension);
    fs::create_directory(libs);
    test::WriteFile(libs + "/" + c.soname, {'n', 'o', 't', ' ', 'E', 'L', 'F'});
    // The loader searches LD_LIBRARY_PATH before the system's folders, so the text file is found
    // in place of the real library. The export happens in the shell of that one run and does not
    // reach the test process or later runs.
    const std::string withoutIt = "export LD_LIBRARY_PATH=" + Quote(libs);
    const std::string out = dir / (std::string("out.") + c.extension);
    // Something old stands at the target so that the failed save can be seen to leave it whole,
    // and the later good save to replace it.
    test::WriteFile(out, {'o', 'l', 'd'});

    const CliRun failed = RunCli({"assemble", page, "--columns", "4", "-o", out}, dir, withoutIt);
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(CountLines(failed.err), 1) << failed.err;
    EXPECT_NE(failed.err.find("Could not write file : " + out + " (" + c.says), std::string::npos)
        << failed.err;
    EXPECT_EQ(test::ReadFile(out), (std::vector<uint8_t>{'o', 'l', 'd'}));

    // Same environment, another format: the library that cannot be loaded must not matter until a
    // picture of its own format is saved.
    const CliRun jpeg =
        RunCli({"assemble", page, "--columns", "4", "-o", dir / "out.jpg"}, dir, withoutIt);
    EXPECT_EQ(jpeg.status, 0) << jpeg.err;
    // The same command without the changed environment succeeds, which shows that the failure
    // above came from the library and not from the command line.
    const CliRun normal = RunCli({"assemble", page, "--columns", "4", "-o", out}, dir);
    EXPECT_EQ(normal.status, 0) << normal.err;
    EXPECT_NE(test::ReadFile(out), (std::vector<uint8_t>{'o', 'l', 'd'}));
  }
  // A failed save leaves no temporary file (".out.png.XXXXXX") beside its target.
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    EXPECT_NE(entry.path().filename().string()[0], '.') << "left behind: " << entry.path();
  }
}

// The page is often the only copy there is: a picture saved over it would lose every tile.
TEST_F(Cli, AnOutputThatIsThePageItselfIsRefusedBeforeThePageIsOpened) {
  // The page's own name ends in .jpg, so the default output, its title plus .jpg, is the page
  // itself. No -o is needed to run into this.
  const std::string named = dir / "p.jpg";
  fs::copy_file(page, named);
  // Both links reach the page under another name, one through a path and one as a second name of
  // the same file. Comparing path strings would miss them; the files themselves have to be
  // compared.
  fs::create_symlink(page, dir / "link.png");
  fs::create_hard_link(page, dir / "hard.bmp");
  const std::vector<uint8_t> bytes = test::ReadFile(page);
  // In "no_extension" the output p becomes p.jpg once the default extension is added, so the
  // comparison with the page has to come after the name is completed. The default, named and
  // --auto forms are all covered, as each must refuse.
  const FailureCase cases[] = {
      {"default_output", {"assemble", named, "--columns", "4"}, 2, named.c_str()},
      {"named_output", {"assemble", named, "--columns", "4", "-o", named}, 2, named.c_str()},
      {"auto", {"assemble", named, "--auto"}, 2, named.c_str()},
      {"no_extension", {"assemble", named, "--auto", "-o", dir / "p"}, 2, named.c_str()},
      {"link", {"assemble", page, "--columns", "4", "-o", dir / "link.png"}, 2, "link.png"},
      {"hard_link", {"assemble", page, "--auto", "-o", dir / "hard.bmp"}, 2, "hard.bmp"},
  };
  ExpectFailures(cases, dir);
  EXPECT_EQ(test::ReadFile(named), bytes);
  EXPECT_EQ(test::ReadFile(page), bytes);
  // For a page p.jpg the segment folder is p, and for demo.obml it is demo.
  EXPECT_FALSE(fs::exists(dir / "p")) << "the page was opened";
  EXPECT_FALSE(fs::exists(dir / "demo")) << "the page was opened";
}

// A replaced picture keeps its permissions; a new one gets the umask's.
TEST_F(Cli, AReplacedOutputStaysAsPrivateAsItWas) {
  const std::string out = dir / "o.png";
  test::WriteFile(out, {'o', 'l', 'd'});
  // Owner read and write alone, which is narrower than a new file gets under a common umask. A
  // save that puts a new file in the old one's place must therefore carry the permissions over to
  // pass.
  fs::permissions(out, fs::perms::owner_read | fs::perms::owner_write);
  const CliRun run = RunCli({"assemble", page, "--columns", "4", "-o", out}, dir);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(fs::status(out).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // The content must have changed, or the permissions would be kept simply because nothing was
  // written.
  EXPECT_NE(test::ReadFile(out), (std::vector<uint8_t>{'o', 'l', 'd'}));
}

// -o naming a folder puts "<page title>.jpg" in it, as with several pages; never a hidden
// nameless ".jpg".
TEST_F(Cli, AnOutputThatNamesAFolderGetsThePagesNameInside) {
  fs::create_directory(dir / "d");
  const struct {
    std::vector<std::string> args;
    std::string output;
  } cases[] = {
      {{"assemble", page, "--columns", "4", "-o", dir / "d/"}, dir / "d/demo.jpg"},
      {{"assemble", page, "--columns", "4", "-o", dir / "d"}, dir / "d/demo.jpg"},
      {{"assemble", page, "--auto", "-o", dir / "d/"}, dir / "d/demo.jpg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    // Starts each case with an empty folder. The cases expect the same file, so one left by an
    // earlier case would let a later one pass without having written anything.
    fs::remove_all(dir / "d");
    fs::create_directory(dir / "d");
    const CliRun run = RunCli(c.args, dir);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(c.output), std::string::npos) << run.out;
    EXPECT_TRUE(fs::exists(c.output));
    EXPECT_FALSE(fs::exists(dir / "d/.jpg"));
  }
  // A trailing slash says that a folder is meant. If it is absent it is not created, and if a
  // regular file stands there the slash is not dropped: both are wrong usage, status 2.
  const FailureCase missing[] = {
      {"missing_folder", {"assemble", page, "--columns", "4", "-o", dir / "none/"}, 2, "none/"},
      {"a_file_not_a_folder", {"assemble", page, "--auto", "-o", page + "/"}, 2, "demo.obml/"},
  };
  ExpectFailures(missing, dir);
  EXPECT_FALSE(fs::exists(dir / "none"));
}

// The extension chooses the format, so a name with none is completed with .jpg and not refused.
TEST_F(Cli, AnOutputWithoutExtensionGetsTheDefaultOne) {
  const CliRun run = RunCli({"assemble", page, "--columns", "4", "-o", dir / "picture"}, dir);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(fs::exists(dir / "picture.jpg"));
}

// A page of two tiled photographs and a stray image (test_support.h).
class AutoCli : public Cli {
 protected:
  // Overriding SetUp replaces the base's, so it is called here by name; without it the demo page
  // would be missing from the folder.
  void SetUp() override {
    Cli::SetUp();
    test::WriteFile(two, made.bytes);
  }

  // The grid as the text output prints it.
  static std::string GridText(const test::TiledPage::Picture& picture) {
    std::string text;
    for (size_t n = 0; n < picture.placement.size(); ++n) {
      const int32_t k = picture.placement[n];
      // A negative number marks an empty place and is printed as a dash. The separator is a
      // newline after the last column and a space elsewhere: with 3 columns, the numbers 4, -1, 2
      // give "4 - 2" and a newline.
      text += (k < 0 ? std::string("-") : std::to_string(k)) +
              ((n + 1) % static_cast<size_t>(picture.columns) == 0 ? "\n" : " ");
    }
    return text;
  }

  // Initialized after the base class, so `dir` exists by the time `two` is built from it. It holds
  // both the page's bytes and the true placements the tests compare with.
  const test::TiledPage made = test::TwoPicturesAndAStray(TILVEX_FIXTURE_DIR);
  const std::string two = dir / "two.obml";
};

TEST_F(AutoCli, TextNamesEachPictureItsFileAndItsGridInPageNumbers) {
  const CliRun run = RunCli({"assemble", two, "--auto"}, dir);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // The first picture takes the plain name and the second gets -2 before the extension.
  const std::string outputs[] = {dir / "two.jpg", dir / "two-2.jpg"};
  std::string expected;
  for (size_t p = 0; p < 2; ++p) {
    const auto& picture = made.pictures[p];
    const std::string head =
        "picture " + std::to_string(p + 1) + ": " + std::to_string(picture.rows) + " rows x " +
        std::to_string(picture.columns) + " columns, " + std::to_string(picture.width) + "x" +
        std::to_string(picture.height) + ", " + outputs[p] + ", confidence ";
    // `expected` holds the output accounted for so far, so starting at its length keeps the search
    // from matching text of an earlier picture.
    const size_t at = run.out.find(head, expected.size());
    ASSERT_NE(at, std::string::npos) << run.out;
    const size_t end = run.out.find('\n', at);
    // The confidence is a share, with two decimals.
    const std::string confidence = run.out.substr(at + head.size(), end - at - head.size());
    // The value itself is not known in advance, so it is taken from the output and checked by
    // form: a digit, a point and two decimals, as in 0.97. Anything added after it on the line
    // would make it longer than 4 characters and fail here.
    EXPECT_EQ(confidence.size(), 4u) << confidence;
    EXPECT_GE(std::stod(confidence), 0.0);
    EXPECT_LE(std::stod(confidence), 1.0);
    expected += head + confidence + "\n" + GridText(picture);

    TileImage saved;
    ASSERT_TRUE(saved.LoadFromFile(outputs[p])) << outputs[p];
    EXPECT_EQ(saved.Width(), picture.width);
    EXPECT_EQ(saved.Height(), picture.height);
  }
  // The pieces put together must equal the whole output, which rules out extra lines and a wrong
  // order, neither of which the searches above would notice.
  EXPECT_EQ(run.out, expected + "unplaced: " + std::to_string(made.strays[0]) + "\n");
}

TEST_F(AutoCli, JsonGivesThePicturesInPageNumbersAndTheUnplacedImages) {
  const CliRun run = RunCli({"assemble", two, "--auto", "--json", "-o", dir / "out.png"}, dir);
  ASSERT_EQ(run.status, 0) << run.err;
  const auto json = nlohmann::json::parse(run.out);
  // at() throws when a key is missing, and the test then fails with a message. The subscript on a
  // const json object requires the key to exist, so it is used here only after at() has found it.
  ASSERT_EQ(json.at("pictures").size(), 2u);
  const std::string outputs[] = {dir / "out.png", dir / "out-2.png"};
  for (size_t p = 0; p < 2; ++p) {
    SCOPED_TRACE(p);
    const auto& found = json["pictures"][p];
    const auto& truth = made.pictures[p];
    EXPECT_EQ(found.at("rows"), truth.rows);
    EXPECT_EQ(found.at("columns"), truth.columns);
    EXPECT_EQ(found.at("placement"), truth.placement);
    EXPECT_EQ(found.at("width"), truth.width);
    EXPECT_EQ(found.at("height"), truth.height);
    EXPECT_EQ(found.at("output"), outputs[p]);
    // The exact score depends on the pixels, so only a lower bound is asked for; the placement
    // above is what must be exact.
    EXPECT_GT(found.at("confidence").get<double>(), 0.5);
    const auto saved = ReadPng(outputs[p]);
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->Width(), truth.width);
    EXPECT_EQ(saved->Height(), truth.height);
  }
  EXPECT_EQ(json.at("unplaced"), made.strays);
}

TEST_F(AutoCli, NoTwoImagesThatFitEndWithStatusFour) {
  // Widths 40, 50 and 10 and heights 30, 60 and 10: no two images have a width or a height in
  // common, so no pair can stand side by side or one above the other. That is status 4, apart from
  // wrong usage and unreadable pages.
  test::WriteFile(dir / "odd.obml",
                  test::Concat({test::EncodeJpeg(40, 30, 1), test::EncodeJpeg(50, 60, 2),
                                test::EncodeJpeg(10, 10, 3)}));
  test::WriteFile(dir / "one.obml", test::EncodeJpeg(40, 30, 1));
  const FailureCase cases[] = {
      {"sizes_that_share_no_side", {"assemble", dir / "odd.obml", "--auto"}, 4, "fit together"},
      {"a_single_image", {"assemble", dir / "one.obml", "--auto", "--json"}, 4, "fit together"},
  };
  ExpectFailures(cases, dir);
  EXPECT_FALSE(fs::exists(dir / "odd.jpg"));
  EXPECT_FALSE(fs::exists(dir / "one.jpg"));
}

// A page of two uneven pictures whose tiles share a height, a photo of exactly one picture's tile
// size and a 1 x 1 image; its truth file gives each picture's tiles by page number, row by row.
TEST_F(Cli, PicturesWhoseTilesShareALengthAreBothFoundWhole) {
  const fs::path fixtures(TILVEX_FIXTURE_DIR);
  // Copied into the temporary folder because the segment folder and the pictures are written
  // beside the page.
  fs::copy_file(fixtures / "four_kinds.obml", dir / "four.obml");
  std::ifstream truth(fixtures / "four_kinds.truth.txt");
  nlohmann::json pictures = nlohmann::json::array();
  std::vector<int32_t> strays;
  // The file is read word by word. "picture" is followed by rows, columns, a photo name that is
  // read and dropped, and rows * columns page numbers; "stray" is followed by one number. Other
  // words are skipped.
  for (std::string word; truth >> word;) {
    if (word == "picture") {
      int32_t rows = 0, columns = 0;
      std::string photo;
      truth >> rows >> columns >> photo;
      std::vector<int32_t> placement(static_cast<size_t>(rows * columns));
      for (int32_t& k : placement) truth >> k;
      pictures.push_back({{"rows", rows}, {"columns", columns}, {"placement", placement}});
    } else if (word == "stray") {
      int32_t k = 0;
      truth >> k;
      strays.push_back(k);
    }
  }
  // Must hold before the loop below, which indexes the truth as 1 - p.
  ASSERT_EQ(pictures.size(), 2u);
  // The program's list of unplaced images is compared as a whole, so the truth is put in ascending
  // order first.
  std::sort(strays.begin(), strays.end());

  const CliRun run = RunCli({"assemble", dir / "four.obml", "--auto", "--json"}, dir);
  ASSERT_EQ(run.status, 0) << run.err;
  const auto json = nlohmann::json::parse(run.out);
  ASSERT_EQ(json.at("pictures").size(), 2u);
  // Larger first: the 4 x 3, then the 3 x 2.
  for (size_t p = 0; p < 2; ++p) {
    SCOPED_TRACE(p);
    const auto& found = json["pictures"][p];
    // The truth file gives the smaller picture first and the program gives the larger first, so
    // the two are matched crosswise: 0 with 1 and 1 with 0.
    const auto& want = pictures[1 - p];
    EXPECT_EQ(found.at("rows"), want.at("rows"));
    EXPECT_EQ(found.at("columns"), want.at("columns"));
    EXPECT_EQ(found.at("placement"), want.at("placement"));
  }
  EXPECT_EQ(json.at("unplaced"), strays);
}

// Several pages: the demo twice under other names, a page that cannot be opened and one of 101
// pictures, which is refused.
class Pages : public Cli {
 protected:
  // Adds to the demo page two copies under other names, each with a segment folder and output name
  // of its own. The refused page is made of whole 8 x 8 pictures, so their number is what rules it
  // out. `missing` is a name with no file behind it.
  void SetUp() override {
    Cli::SetUp();
    fs::copy_file(page, a);
    fs::copy_file(page, b);
    std::vector<uint8_t> many;
    for (int i = 0; i < 101; ++i) {
      const auto jpeg = test::EncodeJpeg(8, 8, i);
      many.insert(many.end(), jpeg.begin(), jpeg.end());
    }
    test::WriteFile(tooMany, many);
  }

  const std::string a = dir / "a.obml";
  const std::string b = dir / "b.obml";
  const std::string missing = dir / "missing.obml";
  const std::string tooMany = dir / "many.obml";
};

TEST_F(Pages, EachPageIsHandledInTurnAndTheStatusIsTheHighest) {
  // The expected output for several pages is put together from runs with a single page, so the
  // test does not repeat the listing's format.
  const CliRun one = RunCli({"extract", a}, dir);
  ASSERT_EQ(one.status, 0);
  const std::string bListing = RunCli({"extract", b}, dir).out;
  const struct {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::string out;
    int errLines;
  } table[] = {
      {"two good pages", {"extract", a, b}, 0, one.out + bListing, 0},
      {"an unreadable page between", {"extract", a, missing, b}, 1, one.out + bListing, 1},
      {"a refused page after it", {"extract", missing, tooMany, a}, 3, one.out, 2},
  };
  // A failed page adds one line to standard error and nothing to standard output, and the pages
  // after it are still handled. The last row has statuses 1, 3 and 0: the result is 3, neither the
  // first failure nor the last page's status.
  for (const auto& row : table) {
    const CliRun run = RunCli(row.args, dir);
    EXPECT_EQ(run.status, row.status) << row.what << ": " << run.err;
    EXPECT_EQ(run.out, row.out) << row.what;
    EXPECT_EQ(CountLines(run.err), row.errLines) << row.what << ": " << run.err;
  }
}

TEST_F(Pages, JsonIsOneObjectPerLineInPageOrder) {
  const CliRun run = RunCli({"extract", "--json", a, missing, b}, dir);
  EXPECT_EQ(run.status, 1);
  std::istringstream lines(run.out);
  std::vector<std::string> pages;
  // Reading by lines works only if no object is spread over several. The missing page gives no
  // object at all, which leaves two lines for three pages.
  for (std::string line; std::getline(lines, line);) {
    const auto object = nlohmann::json::parse(line);
    pages.push_back(object.at("page").get<std::string>());
    EXPECT_EQ(object.at("images").size(), 12u);
  }
  EXPECT_EQ(pages, (std::vector<std::string>{a, b}));
}

TEST_F(Pages, OutputWithSeveralPagesMustBeAnExistingFolder) {
  // With two pages a file name would have both pictures written to one place. The second name has
  // no extension and no folder behind it; it must be refused, not created and not completed to a
  // file name.
  for (const std::string& out : {dir / "picture.jpg", dir / "no-such-folder"}) {
    const CliRun run = RunCli({"assemble", a, b, "--columns", "4", "-o", out}, dir);
    EXPECT_EQ(run.status, 2) << out;
    EXPECT_EQ(CountLines(run.err), 1) << run.err;
    EXPECT_FALSE(fs::exists(dir / "a")) << "a page was opened";
    EXPECT_FALSE(fs::exists(out));
  }
  fs::create_directory(dir / "pictures");
  const CliRun run =
      RunCli({"assemble", a, b, "--columns", "4", "-o", dir / "pictures", "--json"}, dir);
  EXPECT_EQ(run.status, 0) << run.err;
  std::istringstream lines(run.out);
  std::vector<std::string> outputs;
  for (std::string line; std::getline(lines, line);) {
    outputs.push_back(nlohmann::json::parse(line).at("output").get<std::string>());
  }
  // Inside the folder each picture is named after its page, and the lines keep the order of the
  // pages on the command line.
  EXPECT_EQ(outputs, (std::vector<std::string>{dir / "pictures/a.jpg", dir / "pictures/b.jpg"}));
  for (const auto& out : outputs) {
    TileImage picture;
    ASSERT_TRUE(picture.LoadFromFile(out)) << out;
    EXPECT_EQ(picture.Width(), 640);
  }
  // One page keeps -o as the file to write.
  EXPECT_EQ(RunCli({"assemble", a, "--columns", "4", "-o", dir / "one.png"}, dir).status, 0);
  EXPECT_TRUE(fs::exists(dir / "one.png"));
}

TEST_F(Pages, JobsGiveTheSameOutputInTheSameOrder) {
  fs::create_directory(dir / "pictures");
  // A page whose name starts with '-', named from its folder.
  fs::copy_file(page, dir / "-d.obml");
  // Chosen to cover failures among good pages, each output form, --auto, and options before,
  // between and after the pages. Each command is run serially and in parallel, and the serial run
  // is the reference.
  const std::vector<std::vector<std::string>> commands{
      {"extract", a, missing, b, tooMany},
      {"extract", "--json", "--", "-d.obml", a},
      {"assemble", "--columns", "4", "-o", dir / "pictures", "--", "-d.obml", b},
      {"extract", "--json", "--delete-temp", b, a},
      {"assemble", a, missing, b, "--columns", "4", "-o", dir / "pictures"},
      {"assemble", b, a, "--columns", "4", "--first", "0", "--json"},
      {"assemble", "--auto", b, missing, a, "-o", dir / "pictures", "--json"},
      // Options in their other spellings reach each page's child as they were given.
      {"assemble", "--columns=4", "--output=" + dir / "pictures", a, b, "--json"},
      {"assemble", "-o" + dir / "pictures", a, "--first=1", b, "--columns", "4"},
  };
  for (const auto& command : commands) {
    auto withJobs = [&](const char* jobs) {
      std::vector<std::string> args = command;
      // Put right after the subcommand, because several commands hold a "--": anything added
      // behind that would be taken for a page.
      args.insert(args.begin() + 1, {"--jobs", jobs});
      // The change of folder is needed for "-d.obml", which is given without a folder so that the
      // argument really begins with a dash.
      return RunCli(args, dir, "cd " + Quote(dir.path()));
    };
    const CliRun serial = withJobs("1");
    const CliRun parallel = withJobs("2");
    EXPECT_EQ(parallel.status, serial.status) << command[0];
    // Children may finish in any order, so equal text means that their output is held back and
    // passed on in page order. Standard error is compared the same way.
    EXPECT_EQ(parallel.out, serial.out) << command[0];
    EXPECT_EQ(parallel.err, serial.err) << command[0];
    // Two empty outputs would be equal as well; this makes sure that there was something to
    // compare.
    EXPECT_FALSE(serial.out.empty());
  }
  // Just below the range, just above it, and not a number; the message must name both the option
  // and the range.
  for (const char* jobs : {"0", "1025", "two"}) {
    const CliRun refused = RunCli({"extract", "--jobs", jobs, a}, dir);
    EXPECT_EQ(refused.status, 2) << jobs;
    EXPECT_NE(refused.err.find("--jobs"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("1 to 1024"), std::string::npos) << refused.err;
  }
}

// Children that would share a segment folder never run at the same time, whether the page is
// named again (as it is, through a linked folder, spelt otherwise) or another page's name gives
// the same folder. With --delete-temp, two at once deleted each other's files.
TEST_F(Pages, PagesThatShareASegmentFolderRunOneAfterTheOther) {
  // The link points back at its own folder, so alias/demo.obml is the same file as demo.obml under
  // another path. demo.OBML is a separate file whose title is also demo, so it shares the segment
  // folder without being the same page.
  fs::create_directory_symlink(dir.path(), dir / "alias");
  fs::copy_file(page, dir / "demo.OBML");
  const struct {
    const char* what;
    std::vector<std::string> pages;
  } table[] = {
      {"twice", {page, page}},
      {"three times", {page, a, page, page}},
      {"linked and spelt otherwise", {page, dir / "alias/demo.obml", dir / "./demo.obml"}},
      {"another page, the same folder", {page, dir / "demo.OBML"}},
      {"another page, the folder through a link", {page, dir / "alias/demo.OBML"}},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.what);
    auto extract = [&](const char* jobs) {
      std::vector<std::string> args{"extract", "--json", "--delete-temp", "--jobs", jobs, "--"};
      args.insert(args.end(), row.pages.begin(), row.pages.end());
      return RunCli(args, dir);
    };
    // With one job the pages run in turn, so this is the reference for the parallel runs. A page
    // that is named twice is handled twice and gives two lines.
    const CliRun serial = extract("1");
    ASSERT_EQ(serial.status, 0) << serial.err;
    ASSERT_EQ(CountLines(serial.out), static_cast<int>(row.pages.size()));
    // Two children at once need not have met on one run; a few make it all but certain.
    for (int round = 0; round < 3; ++round) {
      const CliRun run = extract("3");
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(run.out, serial.out);
      // The last child to use the folder must have removed it, however many used it before.
      EXPECT_FALSE(fs::exists(dir / "demo"));
    }
  }
}

// The child of the demo page is killed: its first segment file is longer than the limit on file
// sizes, 2 KiB, and writing past it raises SIGXFSZ. Pages of one 8 x 8 image fit under the limit.
TEST_F(Pages, JobsNameThePageWhoseChildWasKilledAndTheSignal) {
  // The two small pages stand first and last on the command line, around the page whose child is
  // killed and the missing one, so the test shows that the pages on both sides still come through.
  const std::string small = dir / "small.obml";
  const std::string last = dir / "last.obml";
  test::WriteFile(small, test::EncodeJpeg(8, 8, 1));
  test::WriteFile(last, test::EncodeJpeg(8, 8, 2));
  const CliRun run =
      RunCli({"extract", "--jobs", "2", "--", small, page, missing, last}, dir, "ulimit -f 2");
  EXPECT_EQ(run.status, 1);
  // The output must be exactly that of the two good pages run alone without the limit: nothing
  // from the killed child may be mixed in.
  EXPECT_EQ(run.out, RunCli({"extract", small, last}, dir).out);
  // The signal's number and wording are asked of the system the test runs on, as they are not the
  // same everywhere. The killed page is reported before the missing one, in page order.
  EXPECT_EQ(run.err, "tilvex-cli: " + page + ": killed by signal " + std::to_string(SIGXFSZ) +
                         " (" + ::strsignal(SIGXFSZ) +
                         ")\ntilvex-cli: Could not open file : " + missing + "\n");
}

// Pages of one 8 x 8 image each: more of them than a low limit on open files lets every child's
// output be held at once.
class ManyPages : public Cli {
 protected:
  void SetUp() override {
    Cli::SetUp();
    for (int i = 0; i < 40; ++i) {
      pages.push_back(dir / ("p" + std::to_string(i) + ".obml"));
      test::WriteFile(pages.back(), test::EncodeJpeg(8, 8, i));
    }
  }

  // Runs extract on all the pages under a limit on open files. `before` is joined to the limit
  // with a semicolon and so must be a command, hence "true" when there is nothing to do. RunCli
  // adds && after it, so the program starts only if the limit was set.
  CliRun Extract(const std::string& jobs, const std::string& openFiles,
                 const std::string& before = "true") {
    std::vector<std::string> args{"extract", "--jobs", jobs, "--"};
    args.insert(args.end(), pages.begin(), pages.end());
    return RunCli(args, dir, before + "; ulimit -n " + openFiles);
  }

  std::vector<std::string> pages;
};

TEST_F(ManyPages, EveryPageIsHandledWhateverTheLimitOnOpenFiles) {
  // One job under the same limit is the reference, so the comparison below differs in the number
  // of jobs alone.
  const CliRun serial = Extract("1", "64");
  ASSERT_EQ(serial.status, 0) << serial.err;
  // A page of one image gives two lines, the image and the count, so 40 pages give 80.
  ASSERT_EQ(CountLines(serial.out), 2 * 40);
  // Two jobs, and as many jobs as pages, more than the limit has files for.
  for (const char* jobs : {"2", "40"}) {
    const CliRun run = Extract(jobs, "64");
    EXPECT_EQ(run.status, 0) << jobs << ": " << run.err;
    EXPECT_EQ(run.err, "") << jobs;
    EXPECT_EQ(run.out, serial.out) << jobs;
  }
}

// With room for one file besides the standard streams (what the shell inherited there is
// closed), a child's two captures cannot be made: no page is handled, and each says so in its
// place.
TEST_F(ManyPages, APageThatCannotBeStartedSaysWhy) {
#if defined(__SANITIZE_ADDRESS__)
  // UndefinedBehaviorSanitizer opens a pipe to check a pointer; with no descriptor to spare it
  // reports objects that are sound.
  GTEST_SKIP() << "the sanitizers need descriptors of their own";
#endif
  // A limit of 4 allows the descriptors 0 to 3. The standard streams take three, and closing 3 to
  // 9 frees what the shell had inherited, which leaves exactly one.
  const CliRun run = Extract("2", "4", "exec 3>&- 4>&- 5>&- 6>&- 7>&- 8>&- 9>&-");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  std::istringstream lines(run.err);
  std::string line;
  // The lines are read in step with the pages, so a missing, doubled or misplaced message shows at
  // the page where it happens. The reason must be the system's text for too many open files.
  for (const std::string& page : pages) {
    ASSERT_TRUE(std::getline(lines, line)) << run.err;
    EXPECT_TRUE(line.starts_with("tilvex-cli: " + page + ": ")) << line;
    EXPECT_NE(line.find(std::strerror(EMFILE)), std::string::npos) << line;
  }
  // After one line for each page nothing may follow, such as a summary or a second message.
  EXPECT_FALSE(std::getline(lines, line)) << line;
}

// Pages in the saved Opera Mini layout, of each version.
class ObmlCli : public testing::TestWithParam<int32_t> {
 protected:
  void SetUp() override { test::WriteFile(page, sample.bytes); }

  test::TempDir dir;
  const test::ObmlSample sample = test::MakeObmlSample(GetParam());
  const std::string page = dir / "tiles.obml";
};

// Names the cases v6, v12 and so on, so that a failing version can be seen and run alone by its
// name.
INSTANTIATE_TEST_SUITE_P(Cli, ObmlCli, testing::Values(6, 12, 13, 15, 16),
                         [](const auto& info) { return "v" + std::to_string(info.param); });

TEST_P(ObmlCli, ImagesWritesEveryImageWithItsBytesKindSizeAndPlaces) {
  const CliRun run = RunCli({"images", page, "-o", dir / "out", "--json"}, dir);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const auto json = nlohmann::json::parse(run.out);
  EXPECT_EQ(json.at("source"), "structure");
  EXPECT_EQ(json.at("folder"), dir / "out");
  EXPECT_TRUE(json.at("reason").is_null());
  // Version 15 pages do not record where images are drawn, so the program must say that the places
  // are unknown and not just give empty lists.
  EXPECT_EQ(json.at("places_known"), GetParam() != 15);
  const auto& images = json.at("images");
  ASSERT_EQ(images.size(), sample.plan.images.size());
  for (size_t k = 0; k < images.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(images[k].at("index"), k);
    const std::string file = images[k].at("file");
    // The files must equal the images byte for byte, which an image that was decoded and saved
    // again would not.
    EXPECT_EQ(test::ReadFile(file), sample.plan.images[k]);
    const std::string kind = images[k].at("kind");
    // The extension is the kind itself, except that jpeg is written as .jpg.
    EXPECT_TRUE(file.ends_with(kind == "jpeg" ? ".jpg" : "." + kind)) << file;
    // Counts how many of the page's items draw image k. An image may be drawn more than once, and
    // each drawing must appear as a place of its own.
    size_t drawn = 0;
    for (const test::ObmlItem& item : sample.plan.items)
      drawn += item.type == 'I' && item.image == static_cast<int32_t>(k) ? 1 : 0;
    EXPECT_EQ(images[k].at("drawn").size(), GetParam() == 15 ? 0 : drawn);
  }
  EXPECT_EQ(images[0].at("kind"), "png");
  // The text form has to say in words what places_known says in JSON. It runs into the folder the
  // first run filled, so existing files there must not stop it.
  if (GetParam() == 15) {
    const CliRun text = RunCli({"images", page, "-o", dir / "out"}, dir);
    EXPECT_TRUE(
        text.out.ends_with("\n15 images; a version 15 page does not say where each is drawn\n"))
        << text.out;
  }
  EXPECT_EQ(images[0].at("width"), 16);
  EXPECT_EQ(images[14].at("kind"), "webp");
}

TEST_P(ObmlCli, AssembleAutoTakesThePicturesFromTheLayout) {
  const CliRun run = RunCli({"assemble", page, "--auto", "--json", "-o", dir / "p.png"}, dir);
  ASSERT_EQ(run.status, 0) << run.err;
  const auto json = nlohmann::json::parse(run.out);
  // Without places the pictures can only be found from their edges, so just the named source is
  // checked. The other versions must reproduce the sample's pictures exactly.
  if (GetParam() == 15) {
    // No addresses in this version: the seams place every picture.
    for (const auto& picture : json.at("pictures")) EXPECT_EQ(picture.at("source"), "seams");
    return;
  }
  ASSERT_EQ(json.at("pictures").size(), sample.pictures.size());
  for (size_t p = 0; p < sample.pictures.size(); ++p) {
    const auto& found = json["pictures"][p];
    EXPECT_EQ(found.at("source"), "layout");
    EXPECT_EQ(found.at("placement"), sample.pictures[p].placement);
    EXPECT_EQ(found.at("width"), sample.pictures[p].width);
    // Places read from the page leave nothing to estimate, so the confidence is exactly 1 and can
    // be compared for equality.
    EXPECT_EQ(found.at("confidence"), 1.0);
  }
  EXPECT_EQ(json.at("unplaced"), sample.strays);
}

TEST(ObmlCliText, ImagesListsEachImageAndGoesBesideThePageByDefault) {
  test::TempDir dir;
  const test::ObmlSample sample = test::MakeObmlSample(16);
  test::WriteFile(dir / "tiles.obml", sample.bytes);
  const CliRun run = RunCli({"images", dir / "tiles.obml"}, dir);
  ASSERT_EQ(run.status, 0) << run.err;
  // After the file come the places: position, then the size drawn there. By default the folder is
  // the page's title with -images added, apart from the plain title that extract uses.
  EXPECT_TRUE(run.out.starts_with("0 png 16x16 " + (dir / "tiles-images/tiles_0.png") +
                                  " at 200,0 16x16\n"))
      << run.out;
  // This image is drawn twice, at heights 200 and 260, and both places follow on its one line.
  EXPECT_NE(run.out.find("3 jpeg 40x40 " + (dir / "tiles-images/tiles_3.jpg") +
                         " at 180,200 40x40 at 180,260 40x40\n"),
            std::string::npos)
      << run.out;
  EXPECT_TRUE(run.out.ends_with("\n15 images\n")) << run.out;

  const CliRun text = RunCli({"assemble", dir / "tiles.obml", "--auto", "-o", dir / "a.png"}, dir);
  ASSERT_EQ(text.status, 0) << text.err;
  // When the places come from the page, the line ends with a note saying so after the confidence.
  // Three columns and two rows make the 96 x 48 picture.
  EXPECT_TRUE(text.out.starts_with("picture 1: 2 rows x 3 columns, 96x48, " + (dir / "a.png") +
                                   ", confidence 1.00, from the page's layout\n"))
      << text.out;
}

TEST(ObmlCliText, APageThatDoesNotReadGivesTheScansSegmentsAndOneLineSayingWhy) {
  test::TempDir dir;
  std::vector<uint8_t> bytes = test::MakeObmlSample(12).bytes;
  // The length no longer agrees with the header, so the page is not read as a structure although
  // its images are untouched. The run falls back to scanning for pictures and still ends with
  // status 0, with the reason on standard error.
  bytes.push_back(0);  // one byte more than the header gives
  test::WriteFile(dir / "odd.obml", bytes);
  const CliRun run = RunCli({"images", dir / "odd.obml", "-o", dir / "out"}, dir);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(CountLines(run.err), 1) << run.err;
  EXPECT_TRUE(run.err.starts_with("tilvex-cli: " + (dir / "odd.obml") +
                                  ": not a readable page structure (the header gives "))
      << run.err;
  EXPECT_NE(run.err.find("; the scan's segments instead"), std::string::npos) << run.err;
  // The 11 JFIF images, each a segment as the scan cuts it: the first is a tile of the last row.
  EXPECT_TRUE(run.out.starts_with("0 jpeg 32x10 " + (dir / "out/odd_0.jpg") + "\n")) << run.out;
  // The scan finds fewer images than the structure lists, since it knows only the JFIF ones; a png
  // or webp image is not found this way.
  EXPECT_TRUE(run.out.ends_with("\n11 images\n")) << run.out;
}

TEST(ObmlCliText, ImagesRefusesWhatItCannotDo) {
  test::TempDir dir;
  test::WriteFile(dir / "file", {1});
  test::WriteFile(dir / "p.obml", test::MakeObmlSample(16).bytes);
  // --columns is an option of assemble, so to images it is unknown. An existing file given as the
  // output folder is refused as wrong usage, status 2, while a page that cannot be opened keeps
  // status 1.
  const FailureCase cases[] = {
      {"output_is_a_file", {"images", dir / "p.obml", "-o", dir / "file"}, 2, "not a folder"},
      {"no_page", {"images"}, 2, "PAGE is required"},
      {"missing_page", {"images", dir / "none.obml"}, 1, "Could not open file"},
      {"unknown_option", {"images", dir / "p.obml", "--columns", "3"}, 2, "--columns"},
  };
  ExpectFailures(cases, dir);
}

}  // namespace
}  // namespace tilvex
