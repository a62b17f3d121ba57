#include "cli/page_jobs.h"

#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <map>
#include <optional>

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

// The children of one run, started in call order and passed on in call order.
class Runner {
 public:
  Runner(const std::vector<PageCall>& calls, int jobs)
      : m_calls(calls), m_jobs(static_cast<size_t>(jobs)), m_children(calls.size()) {}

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
    while (m_running.size() < m_jobs && m_next < m_calls.size()) {
      const StartResult result = Start(m_next);
      // What the running children hold comes back when one ends; then try again.
      if (result.error != 0 && !m_running.empty() && IsShortOfResources(result.error)) return;
      if (result.error != 0) {
        End(m_next, 1, std::string(result.what) + " (" + std::strerror(result.error) + ")");
      }
      ++m_next;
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
      const std::string why = std::string("lost its process (") + std::strerror(errno) + ")";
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
  std::vector<Child> m_children;
  std::map<pid_t, size_t> m_running;  // pid to call
  size_t m_next = 0;
  size_t m_passedOn = 0;
  int m_worst = 0;
};

}  // namespace

int RunInChildren(const std::vector<PageCall>& calls, int jobs) {
  return Runner(calls, jobs).Run();
}

}  // namespace tilvex
