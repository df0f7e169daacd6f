// An exclusive lock that the kernel keeps: `flock` on a lock file that is
// created when missing and never removed.
//
// The lock belongs to the open file, not to the file's name or content, so
// it is released when its holder closes it or dies in any way, SIGKILL and
// a crash of the process included; a lock file left behind by a holder that
// is gone is simply taken by the next one, with nothing to judge or clean
// up. The file stays where it is: removing it would let a process still
// waiting on the removed file and one opening a fresh file hold "the" lock
// at once. It is opened with O_CLOEXEC, so the programs a holder starts do
// not keep the lock alive after the holder ends. Locks are exclusive between
// processes and between two `acquireLock` calls of one process alike.
#pragma once

#include <chrono>
#include <string>

#include "common/error.h"

namespace carve::platform {

class heldLock {
 public:
  heldLock() = default;
  heldLock(heldLock&& other) noexcept;
  heldLock& operator=(heldLock&& other) noexcept;
  heldLock(const heldLock&) = delete;
  heldLock& operator=(const heldLock&) = delete;
  ~heldLock();

  // Releases the lock now; the lock file stays. Nothing happens for a lock
  // that holds nothing (default-made, moved from or released).
  void release();

  // The lock file, empty when nothing is held.
  const std::string& path() const { return path_; }

 private:
  friend result<heldLock> acquireLock(const std::string& path, std::chrono::milliseconds patience);
  std::string path_;
  int fd_ = -1;
};

// Takes the lock on the file `path`, creating the file (never following a
// symbolic link) when it is missing; its directory must exist. A file that
// this user may only read is locked through a read-only descriptor, so that
// one lock file serves every user of a shared repository. While another
// holder has the lock, retries with growing pauses for `patience` (zero:
// one try), then fails with "PATH is held by another process", of kind
// busy. Fails with "cannot open PATH: REASON" when the file cannot be
// opened, "cannot lock PATH: REASON" when its file system refuses the lock
// (both plain).
result<heldLock> acquireLock(const std::string& path, std::chrono::milliseconds patience);

}  // namespace carve::platform
