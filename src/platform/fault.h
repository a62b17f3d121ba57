// Makes chosen file-system calls fail, so that tests can show what the program does when a disk
// fills or a file cannot be removed. Nothing is injected unless a test asks for it.
#pragma once

namespace tilvex {

enum class FsOp {
  kCreateFile,
  kWrite,
  kDeleteFile,
  kRemoveFolder,
  kCreateFolder,
  kOpenRead,
  kRead,
  kRename,
  kSync
};

// The call of op after the next `skip` ones fails with `error` (an errno value), and so do the
// `count` - 1 calls after it.
void InjectFault(FsOp op, int skip, int error, int count = 1);
void ClearFaults();

// For the file helpers: true, with *error set, when this call of op is to fail.
bool ShouldFail(FsOp op, int* error);

}  // namespace tilvex
