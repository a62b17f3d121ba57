// The file-system calls the program makes, in one place so that their failures are reported the
// same way everywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/failure.h"

namespace tilvex {

std::string CurrentDirectory();
// mkdir; an existing folder counts as a failure (EEXIST), as mkdir says.
std::optional<Failure> CreateFolder(const std::string& path);
// rmdir: only an empty folder goes.
std::optional<Failure> RemoveFolder(const std::string& path);
std::optional<Failure> DeleteFile(const std::string& path);

// True when both paths name one existing file, through links and hard links alike.
bool IsSameFile(const std::string& a, const std::string& b);

// A folder held open, so that the files made in it stay in it even if its name is swapped for a
// link meanwhile.
class Folder {
 public:
  Folder() = default;
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  ~Folder();

  // Only a real folder: a symbolic link in the folder's place is refused (ENOTDIR).
  std::optional<Failure> Open(const std::string& path);
  bool IsOpen() const { return m_fd >= 0; }
  // unlink of a file in the folder.
  std::optional<Failure> DeleteFile(const std::string& name) const;

 private:
  friend class OutputFile;

  int m_fd = -1;
};

// Reads a regular file in large blocks. Opening refuses directories, FIFOs and devices so that a
// read can neither hang nor run forever.
class InputFile {
 public:
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  std::optional<Failure> Open(const std::string& path);
  // Bytes read, 0 at the end of the file.
  Result<size_t> Read(std::span<uint8_t> buffer);
  uint64_t SizeHint() const { return m_size; }

 private:
  int m_fd = -1;
  uint64_t m_size = 0;
};

// Reads a whole regular file of at most maxBytes bytes.
std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& path, uint64_t maxBytes);

// Writes a file through a buffer. A failed write is remembered and reported by Close, so a
// caller checks once; FailureSoFar tells one that wants to give up early.
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // Creates the file named in the folder, or empties an existing one.
  std::optional<Failure> Create(const Folder& folder, const std::string& name);
  bool IsOpen() const { return m_fd >= 0; }
  void Write(std::span<const uint8_t> bytes);
  // Flushes and closes; the first failure of any write or of the close.
  std::optional<Failure> Close();
  std::optional<Failure> FailureSoFar() const;

 private:
  friend class AtomicFile;

  // Takes over an open descriptor, as Create does with the one it opens.
  void Attach(int fd);
  bool Flush();
  // Close, and with sync also waits until the bytes are on the disk.
  std::optional<Failure> Finish(bool sync);

  int m_fd = -1;
  int m_error = 0;
  std::vector<uint8_t> m_buffer;
};

// Writes a file under a temporary name beside its target and renames it over the target only
// once every byte is written, so that a failed save leaves the old file as it was and no
// half-written one behind. Writes are buffered and remembered as OutputFile's are.
class AtomicFile {
 public:
  AtomicFile() = default;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  // Removes the temporary file unless Commit succeeded.
  ~AtomicFile();

  // Creates the temporary file in the target's folder: with the permissions a new file gets, or
  // those of the file it is to replace (and its owner and group, where the process may set
  // them). A symbolic link is saved through to the file it names, but only where the kernel
  // would follow it for a plain open: in a world-writable sticky folder (/tmp) only a link of
  // the caller's own or of the folder's owner, so a link planted there by another user cannot
  // send the save onto a file of the caller's; elsewhere it fails with EACCES.
  std::optional<Failure> Create(const std::string& targetPath);
  bool IsOpen() const { return m_file.IsOpen(); }
  void Write(std::span<const uint8_t> bytes) { m_file.Write(bytes); }
  // Writes out, closes and renames over the target, waiting for the disk first when an existing
  // file is replaced. On failure the temporary file is removed.
  std::optional<Failure> Commit();
  // The first failure of the writes so far.
  std::optional<Failure> FailureSoFar() const { return m_file.FailureSoFar(); }

 private:
  void Discard();

  OutputFile m_file;
  std::string m_targetPath;
  std::string m_tempPath;
  bool m_replacing = false;
};

}  // namespace tilvex
