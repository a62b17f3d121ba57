#include "cli/page_jobs.h"

#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "tiles/extract.h"

extern char** environ;

namespace tilvex {

namespace {

// A file with no name that holds one stream of a child while it runs.
class Capture {
 public:
  Capture()
      : m_fd(::memfd_create("tilvex-cli-capture", MFD_CLOEXEC)), m_error(m_fd < 0 ? errno : 0) {}
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;
  ~Capture() {
    if (m_fd >= 0) ::close(m_fd);
  }
  int fd() const { return m_fd; }
  // Why the file could not be made, or 0.
  int error() const { return m_error; }

  // Everything written to it.
  std::string Text() const {
    std::string text;
    char buffer[65536];
    for (off_t at = 0;;) {
      const ssize_t n = ::pread(m_fd, buffer, sizeof buffer, at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      text.append(buffer, static_cast<size_t>(n));
      at += n;
    }
    return text;
  }

 private:
  int m_fd;
  int m_error;
};

struct Captures {
  Capture out;
  Capture err;
};

// The page's segment folder, resolved as far as it exists, so that another spelling of it or a
// linked folder gives the same.
std::string FolderKey(const std::string& page) {
  const std::string folder = NameSegments(page).folder;
  std::error_code error;
  std::filesystem::path resolved = std::filesystem::absolute(folder, error);
  if (!error) resolved = std::filesystem::weakly_canonical(resolved, error);
  return error ? folder : resolved.string();
}

using FileKey = std::pair<dev_t, ino_t>;

std::optional<FileKey> PageFile(const std::string& page) {
  struct stat info {};
  if (::stat(page.c_str(), &info) != 0) return std::nullopt;
  return FileKey{info.st_dev, info.st_ino};
}

// Records call as the last with key, and the one before it, if any, in before.
template <typename Key>
void Follow(std::map<Key, size_t>& last, const Key& key, size_t call, std::set<size_t>& before) {
  if (const auto [at, added] = last.try_emplace(key, call); !added) {
    before.insert(std::exchange(at->second, call));
  }
}

// Which calls may start, first in call order. Two children in one segment folder would write,
// load and delete each other's files, so a call waits for the last earlier call with the same
// folder; and for the last earlier one on the same page file, so that a page named twice is
// handled one at a time even where its folder could not be resolved.
class StartOrder {
 public:
  explicit StartOrder(const std::vector<PageCall>& calls)
      : m_waiting(calls.size()), m_waitsFor(calls.size(), 0) {
    std::map<std::string, size_t> lastInFolder;
    std::map<FileKey, size_t> lastOfFile;
    for (size_t call = 0; call < calls.size(); ++call) {
      std::set<size_t> before;
      Follow(lastInFolder, FolderKey(calls[call].page), call, before);
      if (const auto file = PageFile(calls[call].page)) Follow(lastOfFile, *file, call, before);
      for (size_t earlier : before) m_waiting[earlier].push_back(call);
      m_waitsFor[call] = before.size();
      if (before.empty()) m_ready.insert(call);
    }
  }

  std::optional<size_t> Next() const {
    if (m_ready.empty()) return std::nullopt;
    return *m_ready.begin();
  }
  void Started(size_t call) { m_ready.erase(call); }
  void Ended(size_t call) {
    for (size_t later : m_waiting[call]) {
      if (--m_waitsFor[later] == 0) m_ready.insert(later);
    }
  }

 private:
  std::vector<std::vector<size_t>> m_waiting;  // the calls that wait for each
  std::vector<size_t> m_waitsFor;              // how many calls each still waits for
  std::set<size_t> m_ready;
};

// One call. Its captures are open only while its child runs; what they held waits here for the
// earlier calls, so that a call waiting for its turn holds no file.
struct Child {
  std::optional<Captures> captures;
  std::string out;
  std::string err;
  int status = -1;  // until it has ended
};

// Why a child did not start: what could not be done and the error number; 0 when it started.
struct StartResult {
  int error = 0;
  const char* what = "";
};

// Errors that can pass once a running child has ended and given back its files and memory.
bool IsShortOfResources(int error) {
  return error == EMFILE || error == ENFILE || error == EAGAIN || error == ENOMEM;
}

// Our line for a child that did not exit by itself, or "".
std::string HowItEnded(int raw) {
  if (!WIFSIGNALED(raw)) return "";
  const int signal = WTERMSIG(raw);
  return "killed by signal " + std::to_string(signal) + " (" + ::strsignal(signal) + ")";
}

std::string SelfPath() {
  std::string path(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
  path.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return path;
}

StartResult Spawn(pid_t& pid, const Captures& captures, const std::string& self,
                  const std::vector<std::string>& call) {
  std::vector<std::string> args{self};
  args.insert(args.end(), call.begin(), call.end());
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, captures.out.fd(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, captures.err.fd(), STDERR_FILENO);
  const int error = ::posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return {error, "could not start a process"};
}

// The children of one run, started as StartOrder allows and passed on in call order.
class Runner {
 public:
  Runner(const std::vector<PageCall>& calls, int jobs)
      : m_calls(calls),
        m_jobs(static_cast<size_t>(jobs)),
        m_order(calls),
        m_children(calls.size()) {}

  int Run() {
    std::cout.flush();
    while (m_passedOn < m_calls.size()) {
      StartWhatCan();
      if (!m_running.empty()) WaitForOne();
      PassOnWhatIsDone();
    }
    return m_worst;
  }

 private:
  void StartWhatCan() {
    while (m_running.size() < m_jobs) {
      const std::optional<size_t> call = m_order.Next();
      if (!call) return;
      const StartResult result = Start(*call);
      // What the running children hold comes back when one ends; then try again.
      if (result.error != 0 && !m_running.empty() && IsShortOfResources(result.error)) return;
      m_order.Started(*call);
      if (result.error != 0) {
        End(*call, 1, std::string(result.what) + " (" + std::strerror(result.error) + ")");
      }
    }
  }

  StartResult Start(size_t call) {
    Child& child = m_children[call];
    child.captures.emplace();
    for (const Capture* capture : {&child.captures->out, &child.captures->err}) {
      if (capture->error() != 0) {
        child.captures.reset();
        return {capture->error(), "could not make a file to hold its output"};
      }
    }
    pid_t pid = -1;
    const StartResult result = Spawn(pid, *child.captures, m_self, m_calls[call].args);
    if (result.error == 0) {
      m_running.emplace(pid, call);
    } else {
      child.captures.reset();
    }
    return result;
  }

  void WaitForOne() {
    int raw = 0;
    const pid_t pid = ::waitpid(-1, &raw, 0);
    if (pid < 0 && errno == EINTR) return;
    if (pid < 0) {
      // Not one of them can be waited for any more.
      const int error = errno;
      const std::string why = std::string("lost its process (") + std::strerror(error) + ")";
      for (const auto& [lost, call] : m_running) End(call, 1, why);
      m_running.clear();
      return;
    }
    const auto it = m_running.find(pid);
    if (it == m_running.end()) return;
    const size_t call = it->second;
    m_running.erase(it);
    End(call, WIFEXITED(raw) ? WEXITSTATUS(raw) : 1, HowItEnded(raw));
  }

  // Keeps what the child wrote, with a line of our own when there is one, and closes its files.
  void End(size_t call, int status, const std::string& why) {
    Child& child = m_children[call];
    if (child.captures) {
      child.out = child.captures->out.Text();
      child.err = child.captures->err.Text();
      child.captures.reset();
    }
    if (!why.empty()) child.err += "tilvex-cli: " + m_calls[call].page + ": " + why + "\n";
    child.status = status;
    m_order.Ended(call);
  }

  void PassOnWhatIsDone() {
    for (; m_passedOn < m_children.size() && m_children[m_passedOn].status >= 0; ++m_passedOn) {
      Child& child = m_children[m_passedOn];
      std::cout << child.out << std::flush;
      std::cerr << child.err << std::flush;
      m_worst = std::max(m_worst, child.status);
      std::string().swap(child.out);
      std::string().swap(child.err);
    }
  }

  const std::vector<PageCall>& m_calls;
  const size_t m_jobs;
  const std::string m_self = SelfPath();
  StartOrder m_order;
  std::vector<Child> m_children;
  std::map<pid_t, size_t> m_running;  // pid to call
  size_t m_passedOn = 0;
  int m_worst = 0;
};

}  // namespace

int RunInChildren(const std::vector<PageCall>& calls, int jobs) {
  return Runner(calls, jobs).Run();
}

}  // namespace tilvex
