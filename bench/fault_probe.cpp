// tilvex-fault-probe: what first touching fresh memory costs on this machine, so that the
// whole-process benchmarks can say how much of a run is page faults. It writes one byte into each
// page of a fresh anonymous mapping, once with 4 KiB pages and once with transparent huge pages
// (MADV_HUGEPAGE on a 2 MiB-aligned range), each "cold" (after some idle seconds, long enough for
// a guest to hand freed memory back to its host) and "warm" (right after the same amount was
// freed), and prints a markdown table with the kernel's compaction and huge-page counters.

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <span>
#include <string>
#include <string_view>
#include <thread>

namespace {

constexpr std::size_t kMiB = 1024 * 1024;
constexpr std::size_t kSmallPage = 4096;
constexpr std::size_t kHugePage = 2 * kMiB;

// The /proc/vmstat counters that show whether huge pages came without the kernel compacting.
constexpr std::array<std::string_view, 3> kCounters{"compact_stall", "thp_fault_alloc",
                                                    "thp_fault_fallback"};
using Counters = std::array<long long, kCounters.size()>;

// They are system-wide: another process's faults land in them too.
Counters ReadCounters() {
  Counters values{};
  std::ifstream in("/proc/vmstat");
  std::string name;
  long long value = 0;
  while (in >> name >> value) {
    for (std::size_t i = 0; i < kCounters.size(); ++i) {
      if (name == kCounters[i]) values[i] = value;
    }
  }
  return values;
}

// 1, 5 and 15 minute averages and the runnable / all tasks, without the last pid.
std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c, tasks;
  if (!(in >> a >> b >> c >> tasks)) return "?";
  return a + " " + b + " " + c + " " + tasks;
}

std::string FirstLine(const char* path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line.empty() ? "?" : line;
}

class Mapping {
 public:
  explicit Mapping(std::size_t size)
      : size_(size),
        base_(::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)) {}
  ~Mapping() {
    if (ok()) ::munmap(base_, size_);
  }
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  bool ok() const { return base_ != MAP_FAILED; }
  unsigned char* data() const { return static_cast<unsigned char*>(base_); }

 private:
  std::size_t size_;
  void* base_;
};

double Seconds(clockid_t clock) {
  timespec ts{};
  ::clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

long MinorFaults() {
  rusage usage{};
  ::getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt;
}

struct Touch {
  double wall_ms = 0;
  double cpu_ms = 0;
  long faults = 0;
  Counters counters{};  // deltas over the touch
};

// Maps `bytes` afresh, writes one byte per `stride`, and unmaps. With huge pages the range is
// 2 MiB-aligned and advised; otherwise huge pages are refused, so "always" cannot change the
// result.
bool TouchFresh(std::size_t bytes, bool huge, Touch& result) {
  const Mapping mapping(bytes + (huge ? kHugePage : 0));
  if (!mapping.ok()) return false;
  unsigned char* start = mapping.data();
  if (huge) {
    const auto address = reinterpret_cast<std::uintptr_t>(start);
    start += (kHugePage - address % kHugePage) % kHugePage;
  }
  if (::madvise(start, bytes, huge ? MADV_HUGEPAGE : MADV_NOHUGEPAGE) != 0) return false;
  const std::span<unsigned char> range(start, bytes);
  const std::size_t stride = huge ? kHugePage : kSmallPage;

  const Counters before = ReadCounters();
  const long faults = MinorFaults();
  const double wall = Seconds(CLOCK_MONOTONIC);
  const double cpu = Seconds(CLOCK_THREAD_CPUTIME_ID);
  // Volatile, so that the writes into memory about to be unmapped are not dropped.
  volatile unsigned char* const bytes_out = range.data();
  for (std::size_t at = 0; at < range.size(); at += stride) bytes_out[at] = 1;
  result.cpu_ms = (Seconds(CLOCK_THREAD_CPUTIME_ID) - cpu) * 1e3;
  result.wall_ms = (Seconds(CLOCK_MONOTONIC) - wall) * 1e3;
  result.faults = MinorFaults() - faults;
  const Counters after = ReadCounters();
  for (std::size_t i = 0; i < kCounters.size(); ++i) result.counters[i] = after[i] - before[i];
  return true;
}

void PrintRow(std::string_view pages, std::string_view state, std::size_t page_count,
              const Touch& t) {
  const auto n = static_cast<double>(page_count);
  std::printf("| %.*s | %.*s | %ld | %.1f | %.1f | %.2f | %.2f | %lld | %lld | %lld |\n",
              static_cast<int>(pages.size()), pages.data(), static_cast<int>(state.size()),
              state.data(), t.faults, t.wall_ms, t.cpu_ms, t.wall_ms * 1e3 / n, t.cpu_ms * 1e3 / n,
              t.counters[0], t.counters[1], t.counters[2]);
}

bool ParseCount(std::string_view text, int lo, int hi, int& value) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return !text.empty() && ec == std::errc() && ptr == end && value >= lo && value <= hi;
}

int Fail(std::string_view pages) {
  std::fprintf(stderr, "tilvex-fault-probe: cannot map or advise memory for %.*s pages: %s\n",
               static_cast<int>(pages.size()), pages.data(), std::strerror(errno));
  return 1;
}

int Usage() {
  std::fprintf(stderr,
               "usage: tilvex-fault-probe [--mib N] [--idle SECONDS]\n"
               "  --mib   memory touched in each measurement, 2..65536 MiB (default 300)\n"
               "  --idle  seconds of sleep before each cold measurement, 0..600 (default 3);\n"
               "          0 leaves the cold measurements out\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int mib = 300;
  int idle = 3;
  const std::span<char*> args(argv + 1, static_cast<std::size_t>(argc - 1));
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "-h" || arg == "--help") {
      Usage();
      return 0;
    }
    if (i + 1 >= args.size()) return Usage();
    const std::string_view value = args[++i];
    if (arg == "--mib") {
      if (!ParseCount(value, 2, 65536, mib)) return Usage();
    } else if (arg == "--idle") {
      if (!ParseCount(value, 0, 600, idle)) return Usage();
    } else {
      return Usage();
    }
  }
  // Whole huge pages, so both kinds touch exactly the same amount.
  const std::size_t bytes = static_cast<std::size_t>(mib) / 2 * 2 * kMiB;

  utsname uts{};
  ::uname(&uts);
  std::array<char, 32> date{};
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  std::strftime(date.data(), date.size(), "%Y-%m-%d %H:%M %Z", ::localtime_r(&now, &local));
  std::printf(
      "Fault probe, %s: first write to each page of %zu MiB of fresh anonymous memory; kernel "
      "%s, THP enabled: %s, defrag: %s; load average (1, 5, 15 min, runnable/all): %s\n\n",
      date.data(), bytes / kMiB, uts.release,
      FirstLine("/sys/kernel/mm/transparent_hugepage/enabled").c_str(),
      FirstLine("/sys/kernel/mm/transparent_hugepage/defrag").c_str(), LoadAverage().c_str());
  std::printf(
      "| pages | state | faults | total ms (wall) | total ms (CPU) | us per page (wall) | us per "
      "page (CPU) | compact_stall | thp_fault_alloc | thp_fault_fallback |\n"
      "|---|---|---|---|---|---|---|---|---|---|\n");

  struct Kind {
    std::string_view name;
    bool huge;
    std::size_t page;
  };
  for (const Kind kind : {Kind{"4 KiB", false, kSmallPage}, Kind{"2 MiB", true, kHugePage}}) {
    Touch touch;
    if (idle > 0) {
      std::this_thread::sleep_for(std::chrono::seconds(idle));
      if (!TouchFresh(bytes, kind.huge, touch)) return Fail(kind.name);
      PrintRow(kind.name, "cold", bytes / kind.page, touch);
    } else if (!TouchFresh(bytes, kind.huge, touch)) {  // untimed: frees memory for the next
      return Fail(kind.name);
    }
    if (!TouchFresh(bytes, kind.huge, touch)) return Fail(kind.name);
    PrintRow(kind.name, "warm", bytes / kind.page, touch);
    std::fflush(stdout);
  }
  std::printf(
      "\ncold: after %d s idle; warm: right after the same amount was unmapped. Times are of the "
      "touching loop alone; faults are this thread's minor faults; the three counters are "
      "system-wide deltas from /proc/vmstat over the loop.\n",
      idle);
  return 0;
}
