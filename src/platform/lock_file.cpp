#include "platform/lock_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <thread>

namespace carve::platform {
namespace {

std::string errnoText(int err) {
  const char* text = strerrordesc_np(err);
  return text != nullptr ? text : "error " + std::to_string(err);
}

// The paths of the locks held, for the signal handler: fixed buffers, each
// published by its flag once complete.
constexpr std::size_t slots = 4;
struct slot {
  std::atomic<bool> used{false};
  char path[4096] = {};
};
std::array<slot, slots> held;

int takeSlot(const std::string& path) {
  if (path.size() >= sizeof held[0].path) return -1;
  for (std::size_t i = 0; i < slots; ++i)
    if (!held[i].used.load()) {
      std::memcpy(held[i].path, path.c_str(), path.size() + 1);
      held[i].used.store(true);
      return static_cast<int>(i);
    }
  return -1;
}

void freeSlot(const std::string& path) {
  for (slot& s : held)
    if (s.used.load() && path == s.path) s.used.store(false);
}

extern "C" void removeHeldAndDie(int sig) {
  for (slot& s : held)
    if (s.used.load()) ::unlink(s.path);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// The start time of process `pid` in clock ticks since boot; 0 when unknown.
unsigned long long startTime(long pid) {
  const std::string file = "/proc/" + std::to_string(pid) + "/stat";
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char buffer[1024];
  const ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
  ::close(fd);
  if (n <= 0) return 0;
  std::string_view stat(buffer, static_cast<std::size_t>(n));
  const std::size_t paren = stat.rfind(')');
  if (paren == std::string_view::npos) return 0;
  stat.remove_prefix(paren + 2);  // from the state field, the third
  for (int field = 3; field < 22; ++field) {
    const std::size_t sp = stat.find(' ');
    if (sp == std::string_view::npos) return 0;
    stat.remove_prefix(sp + 1);
  }
  return std::strtoull(std::string(stat.substr(0, stat.find(' '))).c_str(), nullptr, 10);
}

std::string hostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return "?";
  return name;
}

struct holder {
  long pid = 0;
  unsigned long long start = 0;
  std::string host;
};

// What the lock file says of its holder, and its inode; nullopt for the
// holder when it cannot be read or read as a holder.
std::optional<holder> readHolder(const std::string& path, unsigned long long& inode) {
  inode = 0;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    struct stat st {};
    if (errno != ENOENT && ::lstat(path.c_str(), &st) == 0)
      inode = static_cast<unsigned long long>(st.st_ino);
    return std::nullopt;
  }
  struct stat st {};
  if (::fstat(fd, &st) == 0) inode = static_cast<unsigned long long>(st.st_ino);
  char buffer[512];
  const ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
  ::close(fd);
  if (n <= 0) return std::nullopt;
  buffer[n] = '\0';
  holder h;
  char host[300] = {};
  if (std::sscanf(buffer, "%ld %llu %299s", &h.pid, &h.start, host) != 3 || h.pid <= 0)
    return std::nullopt;
  h.host = host;
  return h;
}

bool isGone(const holder& h) {
  if (h.host != hostName()) return false;  // cannot tell
  if (::kill(static_cast<pid_t>(h.pid), 0) != 0 && errno == ESRCH) return true;
  const unsigned long long now = startTime(h.pid);
  return h.start != 0 && now != 0 && now != h.start;  // the id was given to another process
}

// Removes the lock file `path` if it is still the file `inode`. It is first
// renamed aside, so that a lock another process made in the meantime is
// never removed by mistake: such a file is put back.
void breakLock(const std::string& path, unsigned long long inode) {
  const std::string aside = path + ".stale" + std::to_string(::getpid());
  if (::rename(path.c_str(), aside.c_str()) != 0) return;
  struct stat st {};
  if (::lstat(aside.c_str(), &st) == 0 && static_cast<unsigned long long>(st.st_ino) != inode)
    static_cast<void>(::link(aside.c_str(), path.c_str()));  // not ours to remove: back it goes
  ::unlink(aside.c_str());
}

std::string heldBy(const std::string& path, const std::optional<holder>& h) {
  std::string out = path + " exists";
  if (!h) return out;
  out += ", held by process " + std::to_string(h->pid);
  if (h->host != hostName()) out += ", on host " + h->host;
  return out;
}

}  // namespace

heldLock::heldLock(heldLock&& other) noexcept
    : path_(std::move(other.path_)), inode_(other.inode_) {
  other.path_.clear();
}

heldLock& heldLock::operator=(heldLock&& other) noexcept {
  if (this != &other) {
    release();
    path_ = std::move(other.path_);
    inode_ = other.inode_;
    other.path_.clear();
  }
  return *this;
}

heldLock::~heldLock() {
  release();
}

void heldLock::release() {
  if (path_.empty()) return;
  struct stat st {};
  if (::lstat(path_.c_str(), &st) == 0 && static_cast<unsigned long long>(st.st_ino) == inode_)
    ::unlink(path_.c_str());
  freeSlot(path_);
  path_.clear();
}

result<heldLock> acquireLock(const std::string& path, std::chrono::milliseconds patience) {
  using namespace std::chrono;
  const auto deadline = steady_clock::now() + patience;
  auto pause = milliseconds(10);
  const std::string me = std::to_string(::getpid()) + " " + std::to_string(startTime(::getpid())) +
                         " " + hostName() + "\n";
  int takeovers = 0;
  for (bool lastTry = false;;) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      struct stat st {};
      ::fstat(fd, &st);
      const ssize_t n = ::write(fd, me.data(), me.size());
      ::close(fd);
      heldLock lock;
      lock.path_ = path;
      lock.inode_ = static_cast<unsigned long long>(st.st_ino);
      if (n != static_cast<ssize_t>(me.size())) {
        const int err = n < 0 ? errno : ENOSPC;
        lock.release();
        return fail("cannot create " + path + ": " + errnoText(err));
      }
      takeSlot(path);
      return lock;
    }
    if (errno != EEXIST) return fail("cannot create " + path + ": " + errnoText(errno));
    unsigned long long inode = 0;
    const std::optional<holder> h = readHolder(path, inode);
    if (inode == 0) continue;  // removed in the meantime
    // A holder writes its line right after creating the file, so a file
    // that still cannot be read once the patience is spent was left behind.
    if (((h && isGone(*h)) || (!h && lastTry)) && ++takeovers <= 3) {
      breakLock(path, inode);
      continue;
    }
    if (lastTry) return fail(heldBy(path, h));
    if (steady_clock::now() >= deadline) {
      lastTry = true;
      continue;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, milliseconds(250));
  }
}

void removeLocksOnSignals() {
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
    struct sigaction current {};
    if (sigaction(sig, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    struct sigaction removing {};
    removing.sa_handler = removeHeldAndDie;
    sigemptyset(&removing.sa_mask);
    removing.sa_flags = SA_RESETHAND;
    sigaction(sig, &removing, nullptr);
  }
}

}  // namespace carve::platform
