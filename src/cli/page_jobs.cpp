#include "cli/page_jobs.h"

#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>

extern char** environ;

namespace tilvex {

namespace {

// A file with no name that holds one stream of a child until it is passed on.
class Capture {
 public:
  Capture() : m_fd(::memfd_create("tilvex-cli-capture", MFD_CLOEXEC)) {}
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;
  ~Capture() {
    if (m_fd >= 0) ::close(m_fd);
  }
  int fd() const { return m_fd; }

  // Copies everything written so far to the stream.
  void PassOn(std::ostream& out) const {
    if (m_fd < 0) return;
    char buffer[65536];
    for (off_t at = 0;;) {
      const ssize_t n = ::pread(m_fd, buffer, sizeof buffer, at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      out.write(buffer, n);
      at += n;
    }
    out.flush();
  }

 private:
  int m_fd;
};

struct Child {
  pid_t pid = -1;
  Capture out;
  Capture err;
  int status = -1;
};

std::string SelfPath() {
  std::string path(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
  path.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return path;
}

bool Start(Child& child, const std::string& self, const std::vector<std::string>& call) {
  if (child.out.fd() < 0 || child.err.fd() < 0) return false;
  std::vector<std::string> args{self};
  args.insert(args.end(), call.begin(), call.end());
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, child.out.fd(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, child.err.fd(), STDERR_FILENO);
  const int error =
      ::posix_spawn(&child.pid, self.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    child.pid = -1;
    std::cerr << "tilvex-cli: could not start " << self << " (" << std::strerror(error) << ")\n";
  }
  return error == 0;
}

}  // namespace

int RunInChildren(const std::vector<std::vector<std::string>>& calls, int jobs) {
  const std::string self = SelfPath();
  std::vector<Child> children(calls.size());
  size_t started = 0;
  size_t passedOn = 0;
  int running = 0;
  int worst = 0;
  std::cout.flush();
  while (passedOn < calls.size()) {
    while (running < jobs && started < calls.size()) {
      Child& child = children[started];
      if (Start(child, self, calls[started])) {
        ++running;
      } else {
        child.status = 1;
      }
      ++started;
    }
    if (running > 0) {
      int raw = 0;
      const pid_t pid = ::waitpid(-1, &raw, 0);
      if (pid < 0 && errno == EINTR) continue;
      if (pid < 0) break;
      const auto it = std::find_if(children.begin(), children.end(),
                                   [pid](const Child& c) { return c.pid == pid; });
      if (it == children.end()) continue;
      it->status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 1;
      --running;
    }
    for (; passedOn < children.size() && children[passedOn].status >= 0; ++passedOn) {
      children[passedOn].out.PassOn(std::cout);
      children[passedOn].err.PassOn(std::cerr);
      worst = std::max(worst, children[passedOn].status);
    }
  }
  return worst;
}

}  // namespace tilvex
