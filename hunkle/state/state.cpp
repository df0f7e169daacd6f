// hunkle's state as a whole: its lock and the tidying that keeps it bounded
// (state.h).

#include "hunkle/state/state.h"

#include "hunkle/state/diff_cache.h"
#include "hunkle/state/records.h"

namespace carve::hunkle {

// Guards the state directory with a lock file named after it, and clears out what a new preview no
// longer needs; both do nothing when the directory's name is empty.
std::string stateLockPath(const std::string& stateDir) {
  return stateDir + ".lock";
}

result<platform::heldLock> lockState(const gitRepo& git) {
  if (git.stateDir().empty()) return platform::heldLock();
  const std::string path = stateLockPath(git.stateDir());
  auto lock = platform::acquireLock(path, git.lockPatience());
  if (lock) return lock;
  // Only the busy kind means another holder outlasted the wait; other failures keep their own
  // reason under the wrapping text.
  if (lock.error().find(errorKind::busy) == nullptr)
    return fail(wrapError("cannot lock hunkle's state", lock.error()));
  return fail(busyError("hunkle's state is locked: " + path + " is held by another hunkle"));
}

void tidyState(platform::fileSystem& files, const std::string& stateDir) {
  if (stateDir.empty()) return;
  forgetKeptDiffs(files, stateDir);
  forgetRecords(files, stateDir);
  files.removeTemporaryFiles(stateDir);
}

}  // namespace carve::hunkle
