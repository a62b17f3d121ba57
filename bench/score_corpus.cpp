// tilvex-score-corpus: runs the automatic assembly on every puzzle of a corpus made by
// tilvex-make-corpus, and the greedy of Start auto attach + Continue Attaching (told the true
// column count and first tile) on its single-picture pages, and prints their accuracy by cell.
//
//   tilvex-score-corpus CORPUS_DIR [--budget MS] [--no-greedy] [--failures] [--cli PATH]
//
// With --cli, each puzzle is written as a page and the automatic assembly is what
// `PATH assemble PAGE --auto --json` prints; its times are then of the whole process.
//
// direct: share of places holding the right tile; neighbour: share of the picture's true
// left-right and top-bottom pairs that the result keeps; perfect: share of puzzles with every place
// right. Tiles with identical pixels are interchangeable. Times are of the assembly call alone, on
// the calling thread, in milliseconds.

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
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
#include "assembly/continue_attaching.h"
#include "assembly/first_row.h"
#include "assembly/placement_search.h"
#include "assembly/seam_measure.h"
#include "imaging/tile_image.h"
#include "tiles/tile_store.h"

namespace {

using namespace tilvex;

struct TruthPicture {
  int32_t rows = 0, columns = 0;
  std::vector<int32_t> places;  // page index per place
};

struct Puzzle {
  std::string name, cell;
  std::vector<TileImage> images;
  std::vector<int32_t> kind;  // equal pixels, equal kind
  std::vector<TruthPicture> pictures;
  std::vector<int32_t> strays;
};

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
      in >> p.rows >> p.columns;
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
  std::map<std::string, int32_t> kinds;
  for (int k = 0;; ++k) {
    char file[16];
    std::snprintf(file, sizeof file, "%03d.jpg", k);
    if (!std::filesystem::exists(dir / file)) break;
    TileImage image;
    image.LoadFromFile((dir / file).string());
    std::string key = std::to_string(image.Width()) + "x" + std::to_string(image.Height()) + ":";
    if (image.IsValid()) key.append(reinterpret_cast<const char*>(image.Bits()), image.BlockSize());
    puzzle.kind.push_back(kinds.emplace(key, static_cast<int32_t>(kinds.size())).first->second);
    puzzle.images.push_back(std::move(image));
  }
  return !puzzle.pictures.empty();
}

// The puzzle's files in page order as one page: each becomes one segment, a file that is no JFIF
// stream too (it then does not decode, as in the folder).
bool WritePage(const std::filesystem::path& dir, const std::filesystem::path& page) {
  constexpr char kMarker[] = {'\xFF', '\xD8', '\xFF', '\xE0'};
  std::ofstream out(page, std::ios::binary);
  out << "<html><body>";
  for (int k = 0;; ++k) {
    char file[16];
    std::snprintf(file, sizeof file, "%03d.jpg", k);
    std::ifstream in(dir / file, std::ios::binary);
    if (!in) break;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string_view marker(kMarker, 4);
    // A second marker inside a file would split it and shift every later number.
    if (bytes.find(marker, 1) != std::string::npos) return false;
    if (!bytes.starts_with(marker)) out.write(kMarker, 4);
    out << bytes << "<br>";
  }
  out << "</body></html>";
  return static_cast<bool>(out);
}

// `cli assemble PAGE --auto --json` on the puzzle; the pictures and unplaced images it prints, in
// page numbers. Nothing when the run fails other than by finding no picture (status 4).
std::optional<AutoResult> RunCliAuto(const std::string& cli, const std::filesystem::path& dir,
                                     const std::filesystem::path& work, double& ms) {
  const std::filesystem::path page = work / "page.obml";
  if (!WritePage(dir, page)) return std::nullopt;
  const std::string command = "'" + cli + "' assemble '" + page.string() + "' --auto --json -o '" +
                              (work / "out.jpg").string() + "' --delete-temp 2>/dev/null";
  const auto t0 = std::chrono::steady_clock::now();
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string text;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
  const int status = ::pclose(pipe);
  ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  if (!WIFEXITED(status)) return std::nullopt;
  AutoResult result;
  if (WEXITSTATUS(status) == 4) return result;
  if (WEXITSTATUS(status) != 0) return std::nullopt;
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
  auto kindAt = [&](int32_t r, int32_t c) {
    if (r < 0 || c < 0 || r >= rows || c >= columns) return -2;
    const int32_t i = grid[static_cast<size_t>(r * columns + c)];
    return i < 0 ? -2 : puzzle.kind[static_cast<size_t>(i)];
  };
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
  s.perfect = right == places && s.gridRight;
  // Where each page index sits in the result.
  std::map<int32_t, std::pair<int32_t, int32_t>> where;
  for (int32_t p = 0; p < rows * columns; ++p) {
    if (grid[static_cast<size_t>(p)] >= 0)
      where[grid[static_cast<size_t>(p)]] = {p / columns, p % columns};
  }
  int32_t pairs = 0, kept = 0;
  for (int32_t r = 0; r < truth.rows; ++r) {
    for (int32_t c = 0; c < truth.columns; ++c) {
      const int32_t a = truth.places[static_cast<size_t>(r * truth.columns + c)];
      auto it = where.find(a);
      if (it == where.end()) ++s.leftOut;
      // A tile with an identical twin at its own place counts as being there.
      const std::pair<int32_t, int32_t> home{r, c};
      if (kindAt(r, c) == puzzle.kind[static_cast<size_t>(a)])
        it = where.insert_or_assign(a, home).first;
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
  s.neighbour = pairs ? static_cast<double>(kept) / pairs : 1.0;
  return s;
}

// The greedy, told the true column count and first tile; its grid in page indices.
std::vector<int32_t> RunGreedy(const Puzzle& puzzle, const TruthPicture& truth, int32_t& rows) {
  ResetTileStore();
  std::map<const uint8_t*, int32_t> original;
  for (size_t i = 0; i < puzzle.images.size(); ++i) {
    g_tiles[i] = puzzle.images[i];
    original[g_tiles[i].Bits()] = static_cast<int32_t>(i);
  }
  g_tileCount = static_cast<int32_t>(puzzle.images.size());
  Relayout();
  g_selected = truth.places[0];
  BuildFirstRow(truth.columns);
  const int32_t count = PlaceRemainingRows(truth.columns, truth.columns);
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
    strips.push_back(BorderStripsOf(image));
    widths.push_back(image.Width());
    heights.push_back(image.Height());
    members.push_back(static_cast<int32_t>(members.size()));
  }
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

struct Tally {
  int puzzles = 0, perfect = 0, gridRight = 0, perfectGreedy = 0, leftOut = 0;
  double direct = 0, neighbour = 0, directGreedy = 0, neighbourGreedy = 0;
  std::vector<double> ms;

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
  std::string Row(const std::string& name, bool greedy) const {
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    const double n = puzzles;
    char buffer[256];
    std::snprintf(buffer, sizeof buffer,
                  "| %s | %d | %.1f | %.1f | %.1f | %d/%d | %d | %.1f | %.1f |", name.c_str(),
                  puzzles, 100 * direct / n, 100 * neighbour / n, 100 * perfect / n, gridRight,
                  puzzles, leftOut, sorted[sorted.size() / 2], sorted.back());
    std::string row = buffer;
    if (greedy) {
      std::snprintf(buffer, sizeof buffer, " %.1f | %.1f | %.1f |", 100 * directGreedy / n,
                    100 * neighbourGreedy / n, 100 * perfectGreedy / n);
      row += buffer;
    }
    return row;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: tilvex-score-corpus CORPUS_DIR [--budget MS] [--no-greedy] [--failures] "
                 "[--cli PATH]\n";
    return 2;
  }
  std::chrono::milliseconds budget = kAutoAssemblyBudget;
  bool greedy = true, failures = false;
  std::string cli;
  for (int i = 2; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--budget" && i + 1 < argc)
      budget = std::chrono::milliseconds(std::stoi(argv[++i]));
    if (option == "--no-greedy") greedy = false;
    if (option == "--failures") failures = true;
    if (option == "--cli" && i + 1 < argc) cli = argv[++i];
  }
  const std::filesystem::path work =
      std::filesystem::temp_directory_path() / ("tilvex-score-" + std::to_string(::getpid()));
  if (!cli.empty()) std::filesystem::create_directories(work);
  std::vector<std::filesystem::path> dirs;
  for (const auto& entry : std::filesystem::directory_iterator(argv[1])) {
    if (entry.is_directory()) dirs.push_back(entry.path());
  }
  std::sort(dirs.begin(), dirs.end());

  std::map<std::string, Tally> cells;
  std::map<std::string, Tally> groups;
  Tally all;
  int mixedPages = 0, mixedExact = 0, straysKept = 0, strays = 0;
  std::vector<double> mixedMs;
  int cliFailures = 0;
  // The confidence of each single page's picture, and whether it came out perfect.
  std::vector<std::pair<double, bool>> confidences;
  for (const auto& dir : dirs) {
    Puzzle puzzle;
    if (!LoadPuzzle(dir, puzzle)) continue;
    AutoResult result;
    double ms = 0;
    if (cli.empty()) {
      const auto t0 = std::chrono::steady_clock::now();
      result = AssembleAutomatically(puzzle.images, budget);
      ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    } else if (auto run = RunCliAuto(cli, dir, work, ms)) {
      result = std::move(*run);
    } else {
      std::cerr << "tilvex-score-corpus: " << cli << " failed on " << dir << "\n";
      ++cliFailures;
      continue;
    }

    if (puzzle.cell == "mixed") {
      ++mixedPages;
      mixedMs.push_back(ms);
      bool exact = true;
      for (const TruthPicture& truth : puzzle.pictures) {
        std::vector<int32_t> want = truth.places;
        std::sort(want.begin(), want.end());
        bool found = false;
        for (const AutoPicture& p : result.pictures) {
          std::vector<int32_t> got;
          for (int32_t i : p.placement) {
            if (i >= 0) got.push_back(i);
          }
          std::sort(got.begin(), got.end());
          found |= got == want;
        }
        exact &= found;
      }
      for (int32_t s : puzzle.strays) {
        ++strays;
        const bool out = std::binary_search(result.unplaced.begin(), result.unplaced.end(), s);
        straysKept += out;
        exact &= out;
      }
      mixedExact += exact;
      if (failures && !exact) {
        std::cout << "FAIL " << puzzle.name << " mixed: pictures";
        for (const TruthPicture& t : puzzle.pictures)
          std::cout << " " << t.rows << "x" << t.columns;
        std::cout << " found";
        for (const AutoPicture& p : result.pictures) std::cout << " " << p.rows << "x" << p.columns;
        std::cout << " unplaced " << result.unplaced.size() << "\n";
      }
      continue;
    }

    const TruthPicture& truth = puzzle.pictures[0];
    // The result's picture that holds most of the truth's tiles.
    const AutoPicture* best = nullptr;
    size_t bestCount = 0;
    for (const AutoPicture& p : result.pictures) {
      const size_t count = static_cast<size_t>(
          std::count_if(p.placement.begin(), p.placement.end(), [](int32_t i) { return i >= 0; }));
      if (!best || count > bestCount) {
        best = &p;
        bestCount = count;
      }
    }
    const std::vector<int32_t> none;
    Score score = best ? Compare(puzzle, truth, best->rows, best->columns, best->placement)
                       : Compare(puzzle, truth, 0, 0, none);
    Score greedyScore;
    if (greedy) {
      int32_t rows = 0;
      const std::vector<int32_t> grid = RunGreedy(puzzle, truth, rows);
      greedyScore = Compare(puzzle, truth, rows, truth.columns, grid);
    }
    if (failures && !score.perfect) {
      std::cout << "FAIL " << puzzle.name << " " << puzzle.cell << " direct " << score.direct
                << " neighbour " << score.neighbour << " grid "
                << (best ? std::to_string(best->rows) + "x" + std::to_string(best->columns) : "-")
                << " pictures " << result.pictures.size() << " unplaced " << result.unplaced.size()
                << " confidence " << (best ? best->confidence : 0) << " ms " << ms;
      if (best) {
        const auto [trueCost, foundCost] = TrueAndFoundCost(puzzle, truth, *best);
        std::cout << " true cost " << trueCost << " found cost " << foundCost
                  << (trueCost < foundCost ? " (search failure)" : " (measure failure)");
      }
      std::cout << "\n";
    }
    confidences.emplace_back(best ? best->confidence : 0, score.perfect);
    cells[puzzle.cell].Add(score, ms, greedy ? &greedyScore : nullptr);
    all.Add(score, ms, greedy ? &greedyScore : nullptr);
    // Groups: by quality, by evenness, by grid, by tile size.
    const std::string& c = puzzle.cell;
    const size_t t = c.find("_t"), q = c.find("_q"), e = c.rfind('_');
    for (const std::string& g :
         {c.substr(q + 1, e - q - 1), c.substr(e + 1), c.substr(0, t), c.substr(t + 1, q - t - 1),
          c.substr(q + 1, e - q - 1) + " " + c.substr(0, t) + " " + c.substr(t + 1, q - t - 1)}) {
      groups[g].Add(score, ms, greedy ? &greedyScore : nullptr);
    }
  }

  const std::string header =
      "| cell | puzzles | direct % | neighbour % | perfect % | grid right | tiles left out | "
      "median ms | worst ms |" +
      std::string(greedy ? " greedy direct % | greedy neighbour % | greedy perfect % |" : "");
  const std::string rule = greedy ? "|---|---|---|---|---|---|---|---|---|---|---|---|"
                                  : "|---|---|---|---|---|---|---|---|---|";
  std::cout << header << "\n" << rule << "\n";
  for (const auto& [name, tally] : cells) std::cout << tally.Row(name, greedy) << "\n";
  std::cout << "\n" << header << "\n" << rule << "\n";
  for (const auto& [name, tally] : groups) std::cout << tally.Row(name, greedy) << "\n";
  if (all.puzzles) std::cout << all.Row("all single pages", greedy) << "\n";
  if (mixedPages) {
    std::sort(mixedMs.begin(), mixedMs.end());
    std::printf(
        "\nmixed pages: %d, every picture found with exactly its tiles and every stray left out: "
        "%d (%.1f %%); strays left out: %d of %d; median %.1f ms, worst %.1f ms\n",
        mixedPages, mixedExact, 100.0 * mixedExact / mixedPages, straysKept, strays,
        mixedMs[mixedMs.size() / 2], mixedMs.back());
  }
  if (!confidences.empty()) {
    // How well a threshold on the confidence tells the imperfect pictures from the perfect.
    std::printf(
        "\n| confidence below | imperfect pictures flagged | perfect pictures flagged |\n"
        "|---|---|---|\n");
    const auto imperfect = std::count_if(confidences.begin(), confidences.end(),
                                         [](const auto& c) { return !c.second; });
    for (double threshold : {0.4, 0.5, 0.6, 0.7, 0.75, 0.8, 0.85, 0.9}) {
      int flaggedBad = 0, flaggedGood = 0;
      for (const auto& [confidence, perfect] : confidences) {
        if (confidence < threshold) ++(perfect ? flaggedGood : flaggedBad);
      }
      std::printf("| %.2f | %d of %ld | %d of %ld |\n", threshold, flaggedBad, imperfect,
                  flaggedGood, static_cast<long>(confidences.size()) - imperfect);
    }
  }
  if (!cli.empty()) {
    std::filesystem::remove_all(work);
    std::printf("\nruns of %s that failed: %d\n", cli.c_str(), cliFailures);
  }
  return cliFailures == 0 ? 0 : 1;
}
