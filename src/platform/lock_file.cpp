#include "platform/lock_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <utility>

#include "platform/files.h"

namespace carve::platform {
namespace {

// The lock file opened for locking: created when missing, read-only when
// this user may not write it; -1 with errno set on failure.
int openLockFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0666);
  if (fd >= 0 || errno != EACCES) return fd;
  return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY);
}

// One try at the lock on `fd`: 1 when taken, 0 when another holder has it,
// -1 with errno set on any other failure.
int tryLock(int fd) {
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return 0;
    if (errno != EINTR) return -1;
  }
  return 1;
}

}  // namespace

heldLock::heldLock(heldLock&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)) {
  other.path_.clear();
}

heldLock& heldLock::operator=(heldLock&& other) noexcept {
  if (this != &other) {
    release();
    path_ = std::move(other.path_);
    fd_ = std::exchange(other.fd_, -1);
    other.path_.clear();
  }
  return *this;
}

heldLock::~heldLock() {
  release();
}

void heldLock::release() {
  if (fd_ >= 0) ::close(fd_);  // closing the only descriptor releases the lock
  fd_ = -1;
  path_.clear();
}

result<heldLock> acquireLock(const std::string& path, std::chrono::milliseconds patience) {
  using namespace std::chrono;
  const auto deadline = steady_clock::now() + patience;
  const int fd = openLockFile(path);
  if (fd < 0) return fail("cannot open " + path + ": " + errnoText(errno));
  heldLock lock;
  lock.path_ = path;
  lock.fd_ = fd;
  // Most holders are done within milliseconds: the first pauses are short,
  // later ones grow so that a long wait costs next to nothing.
  auto pause = milliseconds(1);
  for (int tries = 1;; ++tries) {
    const int taken = tryLock(fd);
    if (taken > 0) return lock;
    if (taken < 0) return fail("cannot lock " + path + ": " + errnoText(errno));
    const auto now = steady_clock::now();
    if (now >= deadline) return fail(busyError(path + " is held by another process"));
    std::this_thread::sleep_for(std::min<steady_clock::duration>(pause, deadline - now));
    if (tries >= 10) pause = std::min(pause * 2, milliseconds(100));
  }
}

}  // namespace carve::platform
