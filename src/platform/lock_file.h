// An exclusive lock held as a lock file, the way git holds index.lock: the
// file is created with O_CREAT|O_EXCL, so only one process at a time has it,
// and removed when the holder is done.
//
// The file holds the holder's process id, its start time and the host name
// ("PID START HOST"), written right after it is created. A lock whose holder
// is known to be gone (same host, and no process of that id, or one started
// at another time) is taken over; a lock held by a live process (or one of
// another host, or one whose content cannot be read) is waited for, then
// reported. Taking over renames the dead holder's file aside and checks
// that it is still the file judged dead, so two processes taking over at
// once do not both end up holding the lock.
//
// Held locks are removed when their `heldLock` is destroyed and, once
// `removeLocksOnSignals` has run, when the process dies of SIGINT, SIGTERM,
// SIGHUP, SIGQUIT or SIGPIPE (the handler removes the file and dies of the
// signal as before).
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

  // Removes the lock file now (when it is still the one this process made).
  void release();

  const std::string& path() const { return path_; }

 private:
  friend result<heldLock> acquireLock(const std::string& path, std::chrono::milliseconds patience);
  std::string path_;
  unsigned long long inode_ = 0;
};

// Creates the lock file `path` (its directory must exist). While another
// live process holds it, retries with growing pauses for `patience`, then
// fails with "PATH exists, held by process PID" (", on host HOST" for a
// holder on another host; just "PATH exists" when its content cannot be
// read). Fails with "cannot create PATH: REASON" for any other failure.
result<heldLock> acquireLock(const std::string& path, std::chrono::milliseconds patience);

// Makes the fatal signals above remove every lock this process holds before
// it dies of them. Only `main` calls it.
void removeLocksOnSignals();

}  // namespace carve::platform
