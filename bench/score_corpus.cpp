// tilvex-score-corpus: runs the automatic assembly on every puzzle of one or two corpora made by
// tilvex-make-corpus (the tuning set, then the held-out one), and prints their accuracy by cell,
// side by side. With one corpus it also runs the greedy of Start auto attach + Continue Attaching
// (told the true column count and first tile) on its single-picture pages.
//
//   tilvex-score-corpus TUNE_DIR [HELD_DIR] [--budget MS] [--no-greedy] [--failures] [--cli PATH]
//
// With --cli, each puzzle is written as a page and the automatic assembly is what
// `PATH assemble PAGE --auto --json` prints; its times are then of the whole process.
//
// direct: share of places holding the right tile; neighbour: share of the picture's true
// left-right and top-bottom pairs that the result keeps; perfect: share of puzzles with every place
// right. Tiles with identical pixels are interchangeable. Times are of the assembly call alone, on
// the calling thread, in milliseconds. A found picture is right when it is one picture of the truth
// with every place right; the confidence figures count found pictures, right and wrong.

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "assembly/auto_assembly.h"
#include "assembly/automatic/grid_shapes.h"
#include "assembly/automatic/growth.h"
#include "assembly/automatic/seam_measure.h"
#include "assembly/automatic/search.h"
#include "assembly/continue_attaching.h"
#include "assembly/first_row.h"
#include "imaging/tile_image.h"
#include "photo_cut.h"
#include "tiles/tile_store.h"

namespace {

using namespace tilvex;

// Places run row by row, so the tile of row r and column c is places[r * columns + c].
struct TruthPicture {
  int32_t rows = 0, columns = 0;
  std::string photo;            // the photo's name, "+look" when it has one
  std::vector<int32_t> places;  // page index per place
};

// An image's position in `images` is its page index, the number used by `places` and `strays`;
// `kind` runs parallel to it.
struct Puzzle {
  std::string name, cell;
  std::vector<TileImage> images;
  std::vector<int32_t> kind;  // equal pixels, equal kind
  std::vector<TruthPicture> pictures;
  std::vector<int32_t> strays;
};

// Reads truth.txt, where "cell NAME" names the puzzle's class, "picture ROWS COLUMNS PHOTO" is
// followed by one line of page indices per row, and "stray INDEX" marks an image that belongs to
// no picture. Lines starting with another word are ignored. The images are loaded afterwards and
// grouped by equal pixels.
bool LoadPuzzle(const std::filesystem::path& dir, Puzzle& puzzle) {
  std::ifstream truth(dir / "truth.txt");
  if (!truth) return false;
  puzzle.name = dir.filename().string();
  std::string line;
  while (std::getline(truth, line)) {
    std::istringstream in(line);
    std::string word;
    in >> word;
    if (word == "cell") {
      in >> puzzle.cell;
    } else if (word == "picture") {
      TruthPicture p;
      in >> p.rows >> p.columns >> p.photo;
      // The grid's lines are taken from the same stream, so the outer loop goes on with the line
      // after the grid.
      for (int32_t r = 0; r < p.rows; ++r) {
        std::getline(truth, line);
        std::istringstream row(line);
        for (int32_t c = 0, v; c < p.columns && row >> v; ++c) p.places.push_back(v);
      }
      puzzle.pictures.push_back(std::move(p));
    } else if (word == "stray") {
      int32_t v;
      in >> v;
      puzzle.strays.push_back(v);
    }
  }
  // Numbers each distinct image in order of first appearance: pages showing A, B, A get the kinds
  // 0, 1, 0.
  std::map<std::string, int32_t> kinds;
  for (int k = 0;; ++k) {
    char file[16];
    std::snprintf(file, sizeof file, "%03d.jpg", k);
    // Stops at the first gap as ReadPuzzleImages does, so both see the same page numbers.
    if (!std::filesystem::exists(dir / file)) break;
    TileImage image;
    image.LoadFromFile((dir / file).string());
    // The size is part of the key, as a 2 x 8 and a 4 x 4 image could hold the same bytes.
    std::string key = std::to_string(image.Width()) + "x" + std::to_string(image.Height()) + ":";
    if (image.IsValid()) key.append(reinterpret_cast<const char*>(image.Bits()), image.BlockSize());
    puzzle.kind.push_back(kinds.emplace(key, static_cast<int32_t>(kinds.size())).first->second);
    // An image that did not load is kept too, since dropping it would shift the page index of each
    // one after it.
    puzzle.images.push_back(std::move(image));
  }
  // A mixed page may consist of strays alone, but a single page needs a picture because
  // ScoreSingle reads the first one.
  return !puzzle.cell.empty() && (!puzzle.pictures.empty() || puzzle.cell.starts_with("mixed"));
}

// The puzzle's files in page order as one page.
bool WritePage(const std::filesystem::path& dir, const std::filesystem::path& page) {
  // Uses the stored JPEG bytes and not the decoded images, so the page holds the tiles exactly as
  // the corpus has them.
  return bench::WritePageFile(page.string(), bench::ReadPuzzleImages(dir.string()));
}

// `cli assemble PAGE --auto --json` on the puzzle; the pictures and unplaced images it prints, in
// page numbers; status 4 (no picture) leaves every one of the `count` images unplaced. Nothing when
// the run fails otherwise.
std::optional<AutoResult> RunCliAuto(const std::string& cli, const std::filesystem::path& dir,
                                     const std::filesystem::path& work, size_t count, double& ms) {
  const std::filesystem::path page = work / "page.obml";
  if (!WritePage(dir, page)) return std::nullopt;
  const std::string command = "'" + cli + "' assemble '" + page.string() + "' --auto --json -o '" +
                              (work / "out.jpg").string() + "' --delete-temp 2>/dev/null";
  // The clock starts once the page is written, so preparing it is not counted.
  const auto t0 = std::chrono::steady_clock::now();
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string text;
  char buffer[4096];
  // Reads to the end of the output before pclose, as a child blocked on a full pipe would never
  // exit.
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
  const int status = ::pclose(pipe);
  ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  // A process ended by a signal has no exit status to read, so it counts as a failed run.
  if (!WIFEXITED(status)) return std::nullopt;
  AutoResult result;
  if (WEXITSTATUS(status) == 4) {
    // Added in ascending order, which the binary search in ScoreMixed relies on.
    for (size_t i = 0; i < count; ++i) result.unplaced.push_back(static_cast<int32_t>(i));
    return result;
  }
  if (WEXITSTATUS(status) != 0) return std::nullopt;
  // With exceptions turned off, broken output gives a discarded value and so a failed run.
  const auto json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_discarded()) return std::nullopt;
  for (const auto& p : json.at("pictures")) {
    AutoPicture picture;
    picture.rows = p.at("rows");
    picture.columns = p.at("columns");
    picture.placement = p.at("placement").get<std::vector<int32_t>>();
    picture.confidence = p.at("confidence");
    picture.width = p.at("width");
    picture.height = p.at("height");
    result.pictures.push_back(std::move(picture));
  }
  result.unplaced = json.at("unplaced").get<std::vector<int32_t>>();
  return result;
}

// How one found grid compares with one true picture. Direct and neighbour are shares from 0 to 1,
// which Tally turns into percentages; leftOut counts true tiles whose page index is nowhere in the
// grid.
struct Score {
  double direct = 0, neighbour = 0;
  bool perfect = false, gridRight = false;
  int32_t leftOut = 0;
};

// Compares a result grid (rows x columns of page indices, -1 empty) with the truth.
Score Compare(const Puzzle& puzzle, const TruthPicture& truth, int32_t rows, int32_t columns,
              const std::vector<int32_t>& grid) {
  Score s;
  s.gridRight = rows == truth.rows && columns == truth.columns;
  // Gives -2 for an empty place or one outside the grid. Kinds start at 0, so this never equals a
  // true tile, and a grid of 0 x 0 simply scores nothing.
  auto kindAt = [&](int32_t r, int32_t c) {
    if (r < 0 || c < 0 || r >= rows || c >= columns) return -2;
    const int32_t i = grid[static_cast<size_t>(r * columns + c)];
    return i < 0 ? -2 : puzzle.kind[static_cast<size_t>(i)];
  };
  // Counts places that hold the right pixels at the same row and column, measured from the top
  // left corner.
  int32_t right = 0;
  for (int32_t r = 0; r < truth.rows; ++r) {
    for (int32_t c = 0; c < truth.columns; ++c) {
      right +=
          kindAt(r, c) ==
          puzzle
              .kind[static_cast<size_t>(truth.places[static_cast<size_t>(r * truth.columns + c)])];
    }
  }
  const int32_t places = truth.rows * truth.columns;
  s.direct = static_cast<double>(right) / places;
  // The grid has to match too: a larger one could hold the whole truth in its top left corner and
  // more around it.
  s.perfect = right == places && s.gridRight;
  // Where each page index sits in the result.
  std::map<int32_t, std::pair<int32_t, int32_t>> where;
  // Turns a place into its row and column: with 4 columns, place 6 is row 1, column 2.
  for (int32_t p = 0; p < rows * columns; ++p) {
    if (grid[static_cast<size_t>(p)] >= 0)
      where[grid[static_cast<size_t>(p)]] = {p / columns, p % columns};
  }
  // Judges pairs by where their tiles ended up, so a shifted block keeps its inner pairs. For a
  // true row A B C D found as B C D A, direct is 0, but the pairs B C and C D survive, giving 2 of
  // 3.
  int32_t pairs = 0, kept = 0;
  for (int32_t r = 0; r < truth.rows; ++r) {
    for (int32_t c = 0; c < truth.columns; ++c) {
      const int32_t a = truth.places[static_cast<size_t>(r * truth.columns + c)];
      auto it = where.find(a);
      // Goes by page index and comes before the twin rule, so a missing tile counts as left out
      // even when its twin fills the place.
      if (it == where.end()) ++s.leftOut;
      // A tile with an identical twin at its own place counts as being there.
      const std::pair<int32_t, int32_t> home{r, c};
      if (kindAt(r, c) == puzzle.kind[static_cast<size_t>(a)])
        it = where.insert_or_assign(a, home).first;
      // Looking only right and down counts each adjacent pair once: a 3 x 4 picture has 9 + 8 =
      // 17.
      for (auto [dr, dc] : {std::pair{0, 1}, std::pair{1, 0}}) {
        if (r + dr >= truth.rows || c + dc >= truth.columns) continue;
        ++pairs;
        const int32_t b = truth.places[static_cast<size_t>((r + dr) * truth.columns + c + dc)];
        if (it != where.end() && kindAt(it->second.first + dr, it->second.second + dc) ==
                                     puzzle.kind[static_cast<size_t>(b)]) {
          ++kept;
        }
      }
    }
  }
  // A picture of one tile has no pairs, so there is nothing it could have broken.
  s.neighbour = pairs ? static_cast<double>(kept) / pairs : 1.0;
  return s;
}

// Mean absolute difference of two images of one size, in levels per channel.
double MeanDifference(const TileImage& a, const TileImage& b) {
  // Covers only the pixel bytes of a row. Both images must agree in size and colour depth, which
  // LooksAlike checks before calling.
  const int32_t bytes = a.Width() * (a.ColorBits() / 8);
  double sum = 0;
  for (int32_t y = 0; y < a.Height(); ++y) {
    const uint8_t* pa = a.RowAddress(y);
    const uint8_t* pb = b.RowAddress(y);
    for (int32_t x = 0; x < bytes; ++x) sum += std::abs(pa[x] - pb[x]);
  }
  // Four bytes that differ by 0, 0, 1 and 3 average to 1.0, which LooksAlike no longer accepts.
  return sum / (static_cast<double>(bytes) * a.Height());
}

// Whether a found picture of the truth's grid looks as the truth does: every place holds a tile
// that differs from the true one by less than one level on average (black sky, flat walls).
bool LooksAlike(const Puzzle& puzzle, const TruthPicture& truth, const AutoPicture& found) {
  // With equal grids, position p means the same place in both lists.
  if (found.rows != truth.rows || found.columns != truth.columns) return false;
  for (size_t p = 0; p < truth.places.size(); ++p) {
    const int32_t f = found.placement[p], t = truth.places[p];
    if (f == t) continue;
    // An empty place cannot look like the true tile, and its negative index must not reach the
    // image list.
    if (f < 0) return false;
    const TileImage& a = puzzle.images[static_cast<size_t>(f)];
    const TileImage& b = puzzle.images[static_cast<size_t>(t)];
    if (!a.IsValid() || !b.IsValid() || a.Width() != b.Width() || a.Height() != b.Height() ||
        a.ColorBits() != b.ColorBits() || MeanDifference(a, b) >= 1.0)
      return false;
  }
  return true;
}

// The greedy, told the true column count and first tile; its grid in page indices.
std::vector<int32_t> RunGreedy(const Puzzle& puzzle, const TruthPicture& truth, int32_t& rows) {
  // The greedy works on the global tile store, so whatever was there is cleared first. The order
  // matters from here on: tiles, count, layout, selection, first row, and then the remaining rows.
  ResetTileStore();
  // Recognises a tile by the address of its pixels, because after attaching it may sit in another
  // slot. This holds only while a tile keeps its pixel block when it changes slot.
  std::map<const uint8_t*, int32_t> original;
  for (size_t i = 0; i < puzzle.images.size(); ++i) {
    g_tiles[i] = puzzle.images[i];
    // The address is taken from the store's tile and not from the puzzle's, since the store is
    // what gets looked up later.
    original[g_tiles[i].Bits()] = static_cast<int32_t>(i);
  }
  g_tileCount = static_cast<int32_t>(puzzle.images.size());
  Relayout();
  // A page index serves as a slot number here because the tiles were just stored in page order.
  g_selected = truth.places[0];
  BuildFirstRow(truth.columns);
  const int32_t count = PlaceRemainingRows(truth.columns, truth.columns);
  // Rounds up to whole rows: 10 placed tiles in 4 columns make (10 + 3) / 4 = 3 rows, and the last
  // two places stay -1.
  rows = (count + truth.columns - 1) / truth.columns;
  std::vector<int32_t> grid(static_cast<size_t>(rows * truth.columns), -1);
  for (int32_t n = 0; n < count; ++n) {
    const int32_t slot = g_placementList[static_cast<size_t>(n)];
    if (slot >= 0)
      grid[static_cast<size_t>(n)] = original[g_tiles[static_cast<size_t>(slot)].Bits()];
  }
  return grid;
}

// Comparable costs (the solver's own measure) of the true arrangement and of the found one, on a
// single-picture page: the found one costing more shows a failure of the search, not of the
// measure.
std::pair<double, double> TrueAndFoundCost(const Puzzle& puzzle, const TruthPicture& truth,
                                           const AutoPicture& found) {
  std::vector<BorderStrips> strips;
  std::vector<int32_t> widths, heights, members;
  for (const TileImage& image : puzzle.images) {
    strips.emplace_back(image);
    widths.push_back(image.Width());
    heights.push_back(image.Height());
    // The size before the push is the next index, so the members become 0, 1, 2 and so on: the
    // whole page.
    members.push_back(static_cast<int32_t>(members.size()));
  }
  // Both arrangements are priced on one tile set, so the two costs rest on the same seam
  // measurements.
  const TileSet set = MakeTileSet(MeasureSeams(strips), members, widths, heights);
  auto cost = [&set](int32_t rows, int32_t columns, const std::vector<int32_t>& cells) {
    Arrangement a;
    a.shape = {rows, columns, false, false};
    a.cells = cells;
    a.cost = ArrangementCost(set, a);
    return ComparableCost(set, a);
  };
  return {cost(truth.rows, truth.columns, truth.places),
          cost(found.rows, found.columns, found.placement)};
}

// Sums over puzzles that are divided only when printed. Each puzzle weighs the same whatever its
// tile count, so one of 12 tiles moves the averages as much as one of 100.
struct Tally {
  int puzzles = 0, perfect = 0, gridRight = 0, perfectGreedy = 0, leftOut = 0;
  double direct = 0, neighbour = 0, directGreedy = 0, neighbourGreedy = 0;
  std::vector<double> ms;

  // The greedy sums are later divided by the same puzzle count, so within one tally a greedy score
  // must be passed on every call or on none.
  void Add(const Score& s, double time, const Score* greedy) {
    ++puzzles;
    direct += s.direct;
    neighbour += s.neighbour;
    perfect += s.perfect;
    gridRight += s.gridRight;
    leftOut += s.leftOut;
    ms.push_back(time);
    if (greedy) {
      directGreedy += greedy->direct;
      neighbourGreedy += greedy->neighbour;
      perfectGreedy += greedy->perfect;
    }
  }
  double Neighbour() const { return puzzles ? 100 * neighbour / puzzles : 0; }
  // puzzles | direct % | neighbour % | perfect % | grid right | tiles left out | median | worst
  std::string Fields() const {
    // An empty tally prints eight dashes, one for each column in kFields, so the table stays
    // aligned.
    if (puzzles == 0) return " - | - | - | - | - | - | - | - |";
    // Sorts a copy, as the method is const. The median is the element at half the size, so of four
    // times it is the third smallest.
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    const double n = puzzles;
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, " %d | %.1f | %.1f | %.1f | %d/%d | %d | %.1f | %.1f |",
                  puzzles, 100 * direct / n, 100 * neighbour / n, 100 * perfect / n, gridRight,
                  puzzles, leftOut, sorted[sorted.size() / 2], sorted.back());
    return buffer;
  }
  // Needs at least one puzzle, as it divides by the count. That holds because these columns are
  // printed for a single set only, whose row names come from its own map.
  std::string GreedyFields() const {
    char buffer[128];
    const double n = puzzles;
    std::snprintf(buffer, sizeof buffer, " %.1f | %.1f | %.1f |", 100 * directGreedy / n,
                  100 * neighbourGreedy / n, 100 * perfectGreedy / n);
    return buffer;
  }
};

// Mixed pages of one kind.
struct MixedTally {
  // `picturesFound` asks only for the right tiles together in one picture, `picturesRight` also
  // for the right arrangement, so the second never exceeds the first.
  int pages = 0, exact = 0, pictures = 0, picturesFound = 0, picturesRight = 0, strays = 0,
      straysOut = 0, leftOut = 0;
  std::vector<double> ms;
};

// Everything gathered from one corpus. A single-picture puzzle goes into one cell but into several
// groups, so group counts overlap and must not be added up.
struct SetResult {
  std::map<std::string, Tally> cells, groups;
  // Core-grid puzzles not perfect, and those of them that look the same as the truth anyway.
  int imperfectCore = 0, lookAlikeCore = 0;
  Tally all;
  std::map<std::string, MixedTally> mixed;
  MixedTally allMixed;
  // Every found picture's confidence, and whether it is right.
  std::vector<std::pair<double, bool>> confidences;
  // Puzzles whose run failed are counted here and appear in no tally.
  int cliFailures = 0;
  double seconds = 0;
};

struct Options {
  // Limits only the assembly called within this process; it is not passed on to a --cli run.
  std::chrono::milliseconds budget = kAutoAssemblyBudget;
  bool greedy = true, failures = false;
  std::string cli;
  std::filesystem::path work;
};

// Empty places hold a negative index and are not counted.
size_t PlacedCount(const AutoPicture& p) {
  return static_cast<size_t>(
      std::count_if(p.placement.begin(), p.placement.end(), [](int32_t i) { return i >= 0; }));
}

// The found picture holding most of the truth's tiles, and how many it holds.
std::pair<const AutoPicture*, int32_t> Holder(const AutoResult& result, const TruthPicture& truth) {
  const AutoPicture* best = nullptr;
  int32_t most = 0;
  for (const AutoPicture& p : result.pictures) {
    int32_t count = 0;
    for (int32_t i : p.placement) {
      count +=
          i >= 0 && std::find(truth.places.begin(), truth.places.end(), i) != truth.places.end();
    }
    // The first picture is taken even when it holds none of the tiles, so the pointer is null only
    // if nothing was found. A tie keeps the earlier picture. The pointer leads into `result`,
    // which must outlive it.
    if (!best || count > most) {
      best = &p;
      most = count;
    }
  }
  return {best, most};
}

// Whether a found picture is one of the truth's pictures with every place right.
bool IsRight(const Puzzle& puzzle, const AutoPicture& found) {
  for (const TruthPicture& truth : puzzle.pictures) {
    // The cheap count goes first and spares a full comparison with true pictures of another size.
    if (PlacedCount(found) == truth.places.size() &&
        Compare(puzzle, truth, found.rows, found.columns, found.placement).perfect) {
      return true;
    }
  }
  return false;
}

// Scores a page with several pictures or with strays. Each true picture is looked up among the
// found ones by its tiles, then each stray among the unplaced images, and every figure goes both
// to the tally of the page's kind and to the overall one.
void ScoreMixed(const Puzzle& puzzle, const AutoResult& result, double ms, const Options& options,
                SetResult& set) {
  // Cuts the prefix off the cell name, which must therefore read mixed_ followed by the kind.
  MixedTally& kind = set.mixed[puzzle.cell.substr(std::string("mixed_").size())];
  bool exact = true;
  for (MixedTally* t : {&kind, &set.allMixed}) {
    ++t->pages;
    t->ms.push_back(ms);
  }
  for (const TruthPicture& truth : puzzle.pictures) {
    // Sorted, the tiles compare as a set whatever their arrangement. The comparison is by page
    // index, so a twin with equal pixels does not stand in for a tile here.
    std::vector<int32_t> want = truth.places;
    std::sort(want.begin(), want.end());
    bool found = false, right = false;
    for (const AutoPicture& p : result.pictures) {
      std::vector<int32_t> got;
      for (int32_t i : p.placement) {
        if (i >= 0) got.push_back(i);
      }
      std::sort(got.begin(), got.end());
      if (got == want) {
        found = true;
        // Tested only among pictures with exactly the right tiles, and one perfect match is
        // enough.
        right |= Compare(puzzle, truth, p.rows, p.columns, p.placement).perfect;
      }
    }
    // Counts the tiles in the best single piece: a picture of 12 found as pieces of 7 and 5 has 5
    // left out.
    const int32_t held = Holder(result, truth).second;
    for (MixedTally* t : {&kind, &set.allMixed}) {
      ++t->pictures;
      t->picturesFound += found;
      t->picturesRight += right;
      t->leftOut += static_cast<int32_t>(truth.places.size()) - held;
    }
    // The page stays exact only while each true picture has a found one with the same tiles; the
    // loop below also asks that each stray be unplaced.
    exact &= found;
  }
  for (int32_t s : puzzle.strays) {
    // Needs the unplaced list in ascending order.
    const bool out = std::binary_search(result.unplaced.begin(), result.unplaced.end(), s);
    for (MixedTally* t : {&kind, &set.allMixed}) {
      ++t->strays;
      t->straysOut += out;
    }
    exact &= out;
  }
  // Comes after both loops, when `exact` has its final value.
  for (MixedTally* t : {&kind, &set.allMixed}) t->exact += exact;
  for (const AutoPicture& p : result.pictures)
    set.confidences.emplace_back(p.confidence, IsRight(puzzle, p));
  if (options.failures && !exact) {
    std::cout << "FAIL " << puzzle.name << " " << puzzle.cell << ": pictures";
    for (const TruthPicture& t : puzzle.pictures)
      std::cout << " " << t.rows << "x" << t.columns << " of " << t.photo;
    std::cout << " found";
    for (const AutoPicture& p : result.pictures)
      std::cout << " " << p.rows << "x" << p.columns << " (" << p.confidence << ")";
    std::cout << " unplaced " << result.unplaced.size() << " of strays " << puzzle.strays.size()
              << "\n";
  }
}

// Scores a page with one true picture by the found picture that holds most of its tiles. If
// options.greedy is set, the greedy runs on the same puzzle for comparison, outside the measured
// time.
void ScoreSingle(const Puzzle& puzzle, const AutoResult& result, double ms, const Options& options,
                 SetResult& set) {
  const TruthPicture& truth = puzzle.pictures[0];
  const AutoPicture* best = Holder(result, truth).first;
  // With no found picture, an empty 0 x 0 grid is compared instead, which scores zero and counts
  // each tile as left out.
  const std::vector<int32_t> none;
  Score score = best ? Compare(puzzle, truth, best->rows, best->columns, best->placement)
                     : Compare(puzzle, truth, 0, 0, none);
  Score greedyScore;
  if (options.greedy) {
    int32_t rows = 0;
    const std::vector<int32_t> grid = RunGreedy(puzzle, truth, rows);
    greedyScore = Compare(puzzle, truth, rows, truth.columns, grid);
  }
  if (options.failures && !score.perfect) {
    std::cout << "FAIL " << puzzle.name << " " << puzzle.cell << " " << truth.photo << " direct "
              << score.direct << " neighbour " << score.neighbour << " grid "
              << (best ? std::to_string(best->rows) + "x" + std::to_string(best->columns) : "-")
              << " pictures " << result.pictures.size() << " unplaced " << result.unplaced.size()
              << " confidence " << (best ? best->confidence : 0) << " ms " << ms;
    if (best) {
      // Measures all the seams of the page again, so it is done only for failures that are being
      // listed.
      const auto [trueCost, foundCost] = TrueAndFoundCost(puzzle, truth, *best);
      std::cout << " true cost " << trueCost << " found cost " << foundCost
                << (trueCost < foundCost ? " (search failure)" : " (measure failure)");
    }
    std::cout << "\n";
  }
  // At most the best picture can be right. Other pictures on the page count as wrong, since the
  // page has only one.
  for (const AutoPicture& p : result.pictures)
    set.confidences.emplace_back(p.confidence, &p == best && score.perfect);
  // Null keeps the greedy sums untouched when the greedy did not run.
  const Score* g = options.greedy ? &greedyScore : nullptr;
  set.cells[puzzle.cell].Add(score, ms, g);
  set.all.Add(score, ms, g);
  // Groups: by quality, by evenness, by grid, by tile size, by look, the core grids.
  const std::string& c = puzzle.cell;
  // Takes the name apart at its underscores: in 10x10_t64_q50_even they are found at 5, 9 and 13,
  // which gives the grid 10x10, tile t64, quality q50 and evenness even.
  const size_t t = c.find("_t"), q = c.find("_q"), e = c.rfind('_');
  const std::string grid = c.substr(0, t), tile = c.substr(t + 1, q - t - 1),
                    quality = c.substr(q + 1, e - q - 1), evenness = c.substr(e + 1);
  // The look follows the plus sign in the photo's name, as PhotoEntry::Name writes it: harbour+fog
  // gives fog, and a name without one gives none.
  const size_t plus = truth.photo.find('+');
  const std::string look = plus == std::string::npos ? "none" : truth.photo.substr(plus + 1);
  std::vector<std::string> groups = {"all single pages",
                                     "grid " + grid,
                                     "tile " + tile,
                                     quality,
                                     evenness,
                                     "look " + look,
                                     quality + " " + grid + " " + tile};
  const bool core = grid == "3x4" || grid == "4x6" || grid == "6x8" || grid == "10x10";
  if (core && !score.perfect) {
    ++set.imperfectCore;
    // Counted only within the imperfect ones, so it is always a part of imperfectCore.
    set.lookAlikeCore += best != nullptr && LooksAlike(puzzle, truth, *best);
  }
  if (core) {
    groups.push_back("core grids");
    groups.push_back("core grids " + quality);
    groups.push_back("core grids " + evenness);
  }
  // The names differ from one another, so a puzzle enters each of its groups once.
  for (const std::string& name : groups) set.groups[name].Add(score, ms, g);
}

// Runs the assembly on each puzzle folder of a corpus, either in this process or through the
// command-line tool, and passes the result to the scoring for mixed or single pages.
SetResult ScoreSet(const std::filesystem::path& corpus, const Options& options) {
  SetResult set;
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::filesystem::path> dirs;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    if (entry.is_directory()) dirs.push_back(entry.path());
  }
  // Directory order is unspecified, so sorting keeps the list of failures in the same order from
  // run to run.
  std::sort(dirs.begin(), dirs.end());
  for (const auto& dir : dirs) {
    Puzzle puzzle;
    // Folders without a usable truth file are passed over and count nowhere.
    if (!LoadPuzzle(dir, puzzle)) continue;
    AutoResult result;
    double ms = 0;
    if (options.cli.empty()) {
      // Loading is done by now, so the time covers the assembly call alone.
      const auto t0 = std::chrono::steady_clock::now();
      result = AssembleAutomatically(puzzle.images, options.budget);
      ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    } else if (auto run = RunCliAuto(options.cli, dir, options.work, puzzle.images.size(), ms)) {
      result = std::move(*run);
    } else {
      std::cerr << "tilvex-score-corpus: " << options.cli << " failed on " << dir << "\n";
      ++set.cliFailures;
      // Leaves the puzzle unscored, so a broken run does not lower the accuracy figures.
      continue;
    }
    if (puzzle.cell.starts_with("mixed"))
      ScoreMixed(puzzle, result, ms, options, set);
    else
      ScoreSingle(puzzle, result, ms, options, set);
  }
  // The whole pass, with loading, scoring and the greedy included.
  set.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return set;
}

// These eight titles must stay in step with the values of Tally::Fields and with the rule below.
constexpr const char* kFields =
    " puzzles | direct % | neighbour % | perfect % | grid right | tiles left out | median ms | "
    "worst ms |";
constexpr const char* kFieldRule = "---|---|---|---|---|---|---|---|";

// Prints one table with a row per name and the eight fields once per set. Two sets add a column
// for their gap, and the greedy adds three for the first set.
void PrintTallies(const std::vector<std::string>& names,
                  const std::vector<const std::map<std::string, Tally>*>& sets, bool greedy,
                  const std::string& first) {
  const bool two = sets.size() == 2;
  std::cout << "| " << first << " |" << kFields;
  if (two) std::cout << kFields << " neighbour gap |";
  if (greedy) std::cout << " greedy direct % | greedy neighbour % | greedy perfect % |";
  // The rule needs as many cells as the title row: one for the name, eight per set, one for the
  // gap and three for the greedy.
  std::cout << "\n|---|" << kFieldRule << (two ? std::string(kFieldRule) + "---|" : "")
            << (greedy ? "---|---|---|" : "") << "\n";
  // Stands in for a name that one set lacks, and has to outlive the loop body because rows hold
  // pointers to it.
  static const Tally kNone;
  for (const std::string& name : names) {
    std::cout << "| " << name << " |";
    std::vector<const Tally*> row;
    for (const auto* set : sets) {
      const auto it = set->find(name);
      row.push_back(it == set->end() ? &kNone : &it->second);
      std::cout << row.back()->Fields();
    }
    if (two) {
      // The gap is the second set minus the first, so 97.0 and 95.5 give -1.5. It needs puzzles on
      // both sides, as an empty tally would pass for 0 %.
      if (row[0]->puzzles && row[1]->puzzles)
        std::printf(" %+.1f |", row[1]->Neighbour() - row[0]->Neighbour());
      else
        std::cout << " - |";
    }
    if (greedy) std::cout << row[0]->GreedyFields();
    std::cout << "\n";
  }
}

// The names found in either set, each once. They are sorted before unique, which removes only
// adjacent repeats; the order is that of text, so 10x10 comes before 3x4.
std::vector<std::string> Names(const std::vector<const std::map<std::string, Tally>*>& sets) {
  std::vector<std::string> names;
  for (const auto* set : sets) {
    for (const auto& [name, tally] : *set) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

std::string MixedFields(const MixedTally& t) {
  // Seven dashes for the seven columns that main prints per set.
  if (t.pages == 0) return " - | - | - | - | - | - | - |";
  std::vector<double> sorted = t.ms;
  std::sort(sorted.begin(), sorted.end());
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, " %d | %d (%.0f %%) | %d/%d | %d/%d | %d/%d | %d | %.1f |",
                t.pages, t.exact, 100.0 * t.exact / t.pages, t.picturesFound, t.pictures,
                t.picturesRight, t.pictures, t.straysOut, t.strays, t.leftOut,
                sorted[sorted.size() / 2]);
  return buffer;
}

// The request's yardsticks, one line each, for one set.
void PrintTargets(const std::string& label, const SetResult& set) {
  // Returns a copy, or an empty tally when the corpus has no such group, so the figures below need
  // no special case.
  auto group = [&set](const std::string& name) {
    const auto it = set.groups.find(name);
    return it == set.groups.end() ? Tally() : it->second;
  };
  const Tally core = group("core grids");
  // The q85 numbers count cells, while the uneven ones count puzzles.
  int q85 = 0, q85Good = 0, uneven = 0, unevenRight = 0;
  for (const auto& [name, tally] : set.cells) {
    if (name.find("_q85_") != std::string::npos) {
      ++q85;
      q85Good += tally.Neighbour() >= 98.5;
    }
    if (name.ends_with("_uneven")) {
      uneven += tally.puzzles;
      unevenRight += tally.gridRight;
    }
  }
  const auto cell = set.cells.find("10x10_t64_q50_even");
  // Stays at "none" when the corpus has no such cell.
  char small[32] = "none";
  if (cell != set.cells.end()) std::snprintf(small, sizeof small, "%.1f", cell->second.Neighbour());
  int wrong = 0, wrongFlagged = 0, right = 0, rightFlagged = 0;
  for (const auto& [confidence, isRight] : set.confidences) {
    (isRight ? right : wrong) += 1;
    // A low confidence flags a picture; ideally that catches the wrong ones and spares the right
    // ones.
    if (confidence < 0.8) (isRight ? rightFlagged : wrongFlagged) += 1;
  }
  // At least 1, so that a corpus without core grids prints zeros instead of dividing by zero.
  const double n = core.puzzles ? core.puzzles : 1;
  std::printf(
      "%s: core grids direct / neighbour / perfect %.1f / %.1f / %.1f (targets 98.5 / 99 / 96); "
      "q85 cells with neighbour >= 98.5: %d of %d; 10x10 t64 q50 even neighbour %s (94); grid "
      "right %.1f %% (%d/%d), uneven %d of %d; tiles left out %d on single pages, %d on mixed; "
      "mixed pages exactly right %.1f %% (95); below confidence 0.8: %d of %d wrong pictures "
      "(%.1f %%, target >= 95), %d of %d right ones (%.1f %%, target <= 5); imperfect core "
      "puzzles that look as the truth does (every tile within 1 level): %d of %d; %.0f s\n",
      label.c_str(), 100 * core.direct / n, 100 * core.neighbour / n, 100.0 * core.perfect / n,
      q85Good, q85, small, set.all.puzzles ? 100.0 * set.all.gridRight / set.all.puzzles : 0.0,
      set.all.gridRight, set.all.puzzles, unevenRight, uneven, set.all.leftOut,
      set.allMixed.leftOut,
      set.allMixed.pages ? 100.0 * set.allMixed.exact / set.allMixed.pages : 0.0, wrongFlagged,
      wrong, wrong ? 100.0 * wrongFlagged / wrong : 0.0, rightFlagged, right,
      right ? 100.0 * rightFlagged / right : 0.0, set.lookAlikeCore, set.imperfectCore,
      set.seconds);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::vector<std::filesystem::path> corpora;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    // An option without its value fails this test, and as it starts with dashes it ends up in the
    // last branch as a usage error.
    if (option == "--budget" && i + 1 < argc)
      options.budget = std::chrono::milliseconds(std::stoi(argv[++i]));
    else if (option == "--no-greedy")
      options.greedy = false;
    else if (option == "--failures")
      options.failures = true;
    else if (option == "--cli" && i + 1 < argc)
      options.cli = argv[++i];
    else if (!option.starts_with("--") && std::filesystem::is_directory(option))
      corpora.push_back(option);
    else
      corpora.clear(), i = argc;
  }
  // A bad argument empties the list and ends the loop above, so it arrives here just like a
  // missing folder.
  if (corpora.empty() || corpora.size() > 2) {
    std::cerr << "usage: tilvex-score-corpus TUNE_DIR [HELD_DIR] [--budget MS] [--no-greedy] "
                 "[--failures] [--cli PATH]\n";
    return 2;
  }
  // The greedy's columns would make the two-set table too wide to read.
  if (corpora.size() == 2) options.greedy = false;
  // The process number keeps runs going on at the same time out of each other's files.
  options.work =
      std::filesystem::temp_directory_path() / ("tilvex-score-" + std::to_string(::getpid()));
  // Has to exist before the first puzzle, since RunCliAuto writes its page there.
  if (!options.cli.empty()) std::filesystem::create_directories(options.work);

  std::vector<SetResult> results;
  for (const auto& corpus : corpora) {
    if (options.failures) std::cout << "## failures of " << corpus.string() << "\n";
    results.push_back(ScoreSet(corpus, options));
  }
  const std::vector<std::string> labels =
      corpora.size() == 2 ? std::vector<std::string>{"tune", "held"}
                          : std::vector<std::string>{corpora[0].filename().string()};

  // These point into `results`, so they are gathered only once it is complete: a further push_back
  // could move its elements.
  std::vector<const std::map<std::string, Tally>*> cells, groups;
  for (const SetResult& r : results) {
    cells.push_back(&r.cells);
    groups.push_back(&r.groups);
  }
  std::cout << "\n";
  if (corpora.size() == 2) std::cout << "Columns: the tuning set, then the held-out set.\n\n";
  PrintTallies(Names(cells), cells, options.greedy, "cell");
  std::cout << "\n";
  PrintTallies(Names(groups), groups, options.greedy, "group");

  std::cout << "\n| mixed pages |";
  for (size_t s = 0; s < results.size(); ++s) {
    std::cout << " pages | exactly right | pictures with exactly their tiles | pictures right | "
                 "strays left out | tiles left out | median ms |";
  }
  std::cout << "\n|---|";
  for (size_t s = 0; s < results.size(); ++s) std::cout << "---|---|---|---|---|---|---|";
  std::cout << "\n";
  std::vector<std::string> kinds;
  for (const SetResult& r : results) {
    for (const auto& [kind, tally] : r.mixed) kinds.push_back(kind);
  }
  std::sort(kinds.begin(), kinds.end());
  kinds.erase(std::unique(kinds.begin(), kinds.end()), kinds.end());
  // Added after the sort, so the totals form the last row.
  kinds.push_back("all");
  for (const std::string& kind : kinds) {
    std::cout << "| " << kind << " |";
    for (const SetResult& r : results) {
      const auto it = r.mixed.find(kind);
      std::cout << MixedFields(kind == "all"         ? r.allMixed
                               : it == r.mixed.end() ? MixedTally()
                                                     : it->second);
    }
    std::cout << "\n";
  }

  // How well a threshold on the confidence tells the wrong pictures from the right.
  std::cout << "\n| confidence below |";
  for (const std::string& label : labels)
    std::cout << " " << label << ": wrong pictures flagged | " << label << ": right flagged |";
  std::cout << "\n|---|" << (results.size() == 2 ? "---|---|---|---|" : "---|---|") << "\n";
  for (double threshold : {0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 0.95}) {
    // printf and cout are mixed in one row, which keeps its order because the standard streams are
    // synchronised by default.
    std::printf("| %.2f |", threshold);
    for (const SetResult& r : results) {
      int wrong = 0, wrongFlagged = 0, right = 0, rightFlagged = 0;
      for (const auto& [confidence, isRight] : r.confidences) {
        (isRight ? right : wrong) += 1;
        // A picture exactly at the threshold is not flagged.
        if (confidence < threshold) (isRight ? rightFlagged : wrongFlagged) += 1;
      }
      std::printf(" %d of %d (%.1f %%) | %d of %d (%.1f %%) |", wrongFlagged, wrong,
                  wrong ? 100.0 * wrongFlagged / wrong : 0.0, rightFlagged, right,
                  right ? 100.0 * rightFlagged / right : 0.0);
    }
    std::cout << "\n";
  }
  std::cout << "\n";
  int cliFailures = 0;
  for (size_t s = 0; s < results.size(); ++s) {
    PrintTargets(labels[s], results[s]);
    cliFailures += results[s].cliFailures;
  }
  if (!options.cli.empty()) {
    // Waits until both corpora are done, as they share the folder.
    std::filesystem::remove_all(options.work);
    std::printf("\nruns of %s that failed: %d\n", options.cli.c_str(), cliFailures);
  }
  // Only failed runs of the tool change the exit status; poor accuracy does not.
  return cliFailures == 0 ? 0 : 1;
}
