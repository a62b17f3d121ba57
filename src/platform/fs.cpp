#include "platform/fs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <random>

#include "platform/fault.h"

namespace tilvex {

namespace {

// True, with errno set, when a test has asked this call to fail.
bool Injected(FsOp op) {
  int error = 0;
  if (!ShouldFail(op, &error)) return false;
  errno = error;
  return true;
}

// The failure errno names, unless the call succeeded.
std::optional<Failure> FailedUnless(bool succeeded) {
  if (succeeded) return std::nullopt;
  return Failure::System(errno);
}

constexpr size_t kOutputBufferSize = 256 * 1024;

bool WriteAll(int fd, const uint8_t* data, size_t size) {
  if (Injected(FsOp::kWrite)) return false;
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Letters for a temporary name. O_EXCL makes the name unique; these only need to differ between
// tries.
std::string RandomSuffix() {
  static constexpr std::string_view kLetters =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937_64 engine(
      static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
      (static_cast<uint64_t>(::getpid()) << 32));
  std::uniform_int_distribution<size_t> pick(0, kLetters.size() - 1);
  std::string suffix(6, '0');
  for (char& c : suffix) c = kLetters[pick(engine)];
  return suffix;
}

// The folder part of a path, with its last '/'; empty for a bare name.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The kernel's rule for links in shared sticky folders (fs.protected_symlinks): there a link is
// followed only when it is the caller's own or the folder's owner's.
bool MayFollow(const struct stat& link, const struct stat& folder) {
  const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
  return !shared || link.st_uid == ::geteuid() || link.st_uid == folder.st_uid;
}

// The file a save to path replaces: path itself, or what its chain of symbolic links names.
std::optional<std::string> SaveTarget(std::string path, int& error) {
  constexpr int kMaxLinks = 40;  // as the kernel's own limit
  for (int links = 0;; ++links) {
    struct stat link {};
    if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return path;
    const std::string folder = FolderOf(path);
    struct stat folderStat {};
    if (links == kMaxLinks) {
      error = ELOOP;
      return std::nullopt;
    }
    if (::stat(folder.empty() ? "." : folder.c_str(), &folderStat) != 0) {
      error = errno;
      return std::nullopt;
    }
    if (!MayFollow(link, folderStat)) {
      error = EACCES;
      return std::nullopt;
    }
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0 || static_cast<size_t>(n) == target.size()) {
      error = n < 0 ? errno : ENAMETOOLONG;
      return std::nullopt;
    }
    target.resize(static_cast<size_t>(n));
    path = target.starts_with('/') ? target : folder + target;
  }
}

// Gives a temporary file the permissions of the file it replaces, and its owner and group where
// the process may. The owner first: a change of owner may clear mode bits.
bool TakeOverMetadata(int fd, const struct stat& replaced) {
  if (::fchown(fd, replaced.st_uid, replaced.st_gid) != 0 &&
      ::fchown(fd, static_cast<uid_t>(-1), replaced.st_gid) != 0) {
    // Then the caller's own, as for a new file.
  }
  return ::fchmod(fd, replaced.st_mode & 0777) == 0;
}

// Creates "<prefix><six letters>" and returns its descriptor, or -1 with error set. A new file
// gets what open() gives under the umask (and a default ACL), as the target itself would;
// mkstemp's fixed 0600 would not. A replacement starts private and only then takes the old
// file's permissions, so nobody can open it in between.
int CreateTemporary(const std::string& prefix, std::string& path, int& error,
                    const struct stat* replaced) {
  const mode_t mode = replaced != nullptr ? 0600 : 0666;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = prefix + RandomSuffix();
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) break;
    if (replaced != nullptr && !TakeOverMetadata(fd, *replaced)) {
      error = errno;
      ::close(fd);
      ::unlink(candidate.c_str());
      return -1;
    }
    path = std::move(candidate);
    return fd;
  }
  error = errno;
  return -1;
}

}  // namespace

std::string CurrentDirectory() {
  std::error_code ec;
  auto path = std::filesystem::current_path(ec);
  return ec ? std::string() : path.string();
}

std::optional<Failure> CreateFolder(const std::string& path) {
  return FailedUnless(!Injected(FsOp::kCreateFolder) && ::mkdir(path.c_str(), 0777) == 0);
}

std::optional<Failure> RemoveFolder(const std::string& path) {
  return FailedUnless(!Injected(FsOp::kRemoveFolder) && ::rmdir(path.c_str()) == 0);
}

std::optional<Failure> DeleteFile(const std::string& path) {
  return FailedUnless(!Injected(FsOp::kDeleteFile) && ::unlink(path.c_str()) == 0);
}

bool IsSameFile(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

Folder::~Folder() {
  if (m_fd >= 0) ::close(m_fd);
}

std::optional<Failure> Folder::Open(const std::string& path) {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  return FailedUnless(m_fd >= 0);
}

std::optional<Failure> Folder::DeleteFile(const std::string& name) const {
  return FailedUnless(!Injected(FsOp::kDeleteFile) && ::unlinkat(m_fd, name.c_str(), 0) == 0);
}

InputFile::~InputFile() {
  if (m_fd >= 0) ::close(m_fd);
}

std::optional<Failure> InputFile::Open(const std::string& path) {
  if (Injected(FsOp::kOpenRead)) return Failure::System(errno);
  // O_NONBLOCK keeps open() itself from waiting on a FIFO with no writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return Failure::System(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Failure::System(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  }
  // O_NONBLOCK means nothing for a regular file, so it may stay. Only a large file is worth the
  // hint that it is read front to back.
  if (st.st_size > (1 << 20)) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  if (m_fd >= 0) ::close(m_fd);
  m_fd = fd;
  m_size = static_cast<uint64_t>(st.st_size);
  return std::nullopt;
}

Result<size_t> InputFile::Read(std::span<uint8_t> buffer) {
  if (m_fd < 0) return Failure::System(EBADF);
  if (Injected(FsOp::kRead)) return Failure::System(errno);
  for (;;) {
    const ssize_t n = ::read(m_fd, buffer.data(), buffer.size());
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return Failure::System(errno);
  }
}

std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& path, uint64_t maxBytes) {
  InputFile file;
  if (file.Open(path)) return std::nullopt;
  if (file.SizeHint() > maxBytes) return std::nullopt;
  // The file as it was when opened: what is written to it meanwhile is not waited for.
  std::vector<uint8_t> bytes(static_cast<size_t>(file.SizeHint()));
  size_t filled = 0;
  while (filled < bytes.size()) {
    const auto n = file.Read(std::span(bytes).subspan(filled));
    if (!n) return std::nullopt;
    if (*n == 0) break;
    filled += *n;
  }
  bytes.resize(filled);
  return bytes;
}

OutputFile::~OutputFile() {
  if (m_fd >= 0) ::close(m_fd);
}

std::optional<Failure> OutputFile::Create(const Folder& folder, const std::string& name) {
  if (Injected(FsOp::kCreateFile)) return Failure::System(errno);
  // Only a plain file of that name is written: not one a symbolic link points to, and not a FIFO
  // (which would block) or a device, whatever was left in the folder.
  const int fd = ::openat(folder.m_fd, name.c_str(),
                          O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return Failure::System(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      (st.st_size > 0 && ::ftruncate(fd, 0) != 0)) {
    const int error = errno != 0 && S_ISREG(st.st_mode) ? errno : EINVAL;
    ::close(fd);
    return Failure::System(error);
  }
  // O_NONBLOCK, there only for FIFOs, means nothing for the regular file this is.
  Attach(fd);
  return std::nullopt;
}

void OutputFile::Attach(int fd) {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = fd;
  m_error = 0;
  m_buffer.clear();
  m_buffer.reserve(kOutputBufferSize);
}

void OutputFile::Write(std::span<const uint8_t> bytes) {
  if (m_fd < 0 || m_error != 0) return;
  if (m_buffer.size() + bytes.size() > kOutputBufferSize) {
    if (!Flush()) return;
    if (bytes.size() >= kOutputBufferSize) {
      if (!WriteAll(m_fd, bytes.data(), bytes.size())) m_error = errno;
      return;
    }
  }
  m_buffer.insert(m_buffer.end(), bytes.begin(), bytes.end());
}

bool OutputFile::Flush() {
  if (m_error != 0) return false;
  if (!m_buffer.empty() && !WriteAll(m_fd, m_buffer.data(), m_buffer.size())) {
    m_error = errno;
    return false;
  }
  m_buffer.clear();
  return true;
}

std::optional<Failure> OutputFile::Close() { return Finish(false); }

std::optional<Failure> OutputFile::FailureSoFar() const {
  if (m_error == 0) return std::nullopt;
  return Failure::System(m_error);
}

std::optional<Failure> OutputFile::Finish(bool sync) {
  if (m_fd < 0) return Failure::System(m_error != 0 ? m_error : EBADF);
  Flush();
  if (sync && m_error == 0 && (Injected(FsOp::kSync) || ::fsync(m_fd) != 0)) m_error = errno;
  if (::close(m_fd) != 0 && m_error == 0) m_error = errno;
  m_fd = -1;
  return FailureSoFar();
}

AtomicFile::~AtomicFile() { Discard(); }

std::optional<Failure> AtomicFile::Create(const std::string& requestedPath) {
  Discard();
  m_file.Finish(false);
  if (Injected(FsOp::kCreateFile)) return Failure::System(errno);
  int error = 0;
  const std::optional<std::string> targetPath = SaveTarget(requestedPath, error);
  if (!targetPath) return Failure::System(error);
  // Only ever over a regular file: renaming over a device or a FIFO would put a plain file in
  // its place.
  struct stat replaced {};
  m_replacing = ::stat(targetPath->c_str(), &replaced) == 0;
  if (m_replacing && !S_ISREG(replaced.st_mode)) {
    return Failure::System(S_ISDIR(replaced.st_mode) ? EISDIR : EINVAL);
  }
  const std::string folder = FolderOf(*targetPath);
  const std::string name = targetPath->substr(folder.size());
  if (name.empty()) return Failure::System(EISDIR);
  // Hidden, and short enough that a target name near the length limit still gets one.
  const int fd = CreateTemporary(folder + "." + name.substr(0, 200) + ".", m_tempPath, error,
                                 m_replacing ? &replaced : nullptr);
  if (fd < 0) return Failure::System(error);
  m_file.Attach(fd);
  m_targetPath = *targetPath;
  return std::nullopt;
}

std::optional<Failure> AtomicFile::Commit() {
  if (m_tempPath.empty()) return Failure::System(EBADF);
  // Replacing a file, the new bytes must be on the disk before the rename: otherwise a crash soon
  // after could leave neither the old picture nor the new one. A new file has nothing to lose.
  if (auto failure = m_file.Finish(m_replacing)) {
    Discard();
    return failure;
  }
  if (Injected(FsOp::kRename) || ::rename(m_tempPath.c_str(), m_targetPath.c_str()) != 0) {
    const int error = errno;
    Discard();
    return Failure::System(error);
  }
  m_tempPath.clear();
  return std::nullopt;
}

void AtomicFile::Discard() {
  if (m_tempPath.empty()) return;
  ::unlink(m_tempPath.c_str());
  m_tempPath.clear();
}

}  // namespace tilvex
