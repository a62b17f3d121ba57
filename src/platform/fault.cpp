/*
 * Keeps one process-wide list of planned failures, which InjectFault extends and ShouldFail uses
 * up call by call.
 */
#include "platform/fault.h"

#include <vector>

namespace tilvex {

namespace {

struct Fault {
  FsOp op;
  int skip;
  int error;
  int count;
};

std::vector<Fault>& Faults() {
  static std::vector<Fault> faults;
  return faults;
}

}  // namespace

void InjectFault(FsOp op, int skip, int error, int count) {
  Faults().push_back({op, skip, error, count});
}

void ClearFaults() { Faults().clear(); }

bool ShouldFail(FsOp op, int* error) {
  for (Fault& fault : Faults()) {
    if (fault.op != op || fault.count <= 0) continue;
    // With skip 2 and count 1, two calls pass, the third fails and the spent entry is then
    // ignored.
    if (fault.skip > 0) {
      --fault.skip;
      continue;
    }
    --fault.count;
    *error = fault.error;
    return true;
  }
  return false;
}

}  // namespace tilvex
