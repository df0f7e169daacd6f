/*
 * Names and takes the lock that guards the state directory, and clears out of that directory what
 * a new preview makes useless.
 */
#include "hunkle/state.h"

#include "hunkle/diff_cache.h"
#include "hunkle/records.h"

namespace carve::hunkle {

std::string stateLockPath(const std::string& stateDir) {
  return stateDir + ".lock";
}

result<platform::heldLock> lockState(const gitRepo& git, std::chrono::milliseconds patience) {
  if (git.stateDir().empty()) return platform::heldLock();
  auto lock = platform::acquireLock(stateLockPath(git.stateDir()), patience);
  if (lock) return lock;
  const std::string why = lock.error().message();
  // The two kinds of failure are told apart by the message's opening words alone, so this prefix
  // must match the text that acquireLock gives.
  if (why.starts_with("cannot create ")) return fail("cannot lock hunkle's state: " + why);
  return fail("hunkle's state is locked: " + why);
}

void tidyState(platform::fileSystem& files, const std::string& stateDir) {
  if (stateDir.empty()) return;
  forgetKeptDiffs(files, stateDir);
  forgetRecords(files, stateDir);
  files.removeTemporaryFiles(stateDir);
}

}  // namespace carve::hunkle
