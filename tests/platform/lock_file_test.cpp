// The lock file: one holder at a time, within a process and between
// processes; a lock whose holder died, SIGKILL included, is free at once;
// the file stays when released.
#include "platform/lock_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace carve::platform {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using testing::readFile;
using testing::scopedTempDir;
using testing::writeFile;

TEST(LockFile, OneHolderAtATimeAndTheFileStays) {
  scopedTempDir dir;
  const std::string path = (dir.path() / "state.lock").string();
  {
    auto first = acquireLock(path, milliseconds(0));
    ASSERT_OK(first);
    EXPECT_EQ(first->path(), path);
    auto second = acquireLock(path, milliseconds(30));
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error().message(), path + " is held by another process");
    EXPECT_EQ(second.error().kind(), errorKind::busy);

    heldLock moved = std::move(*first);
    first->release();  // the moved-from lock holds nothing
    EXPECT_FALSE(acquireLock(path, milliseconds(0)).has_value());
    moved.release();
    EXPECT_EQ(moved.path(), "");
    EXPECT_OK(acquireLock(path, milliseconds(0)));
    first = acquireLock(path, milliseconds(0));
    ASSERT_OK(first);
  }
  EXPECT_OK(acquireLock(path, milliseconds(0))) << "released when the lock is dropped";
  EXPECT_TRUE(fs::exists(path));
  EXPECT_EQ(readFile(path), "");
}

TEST(LockFile, ALockFileLeftBehindIsTakenAtOnceAsItIs) {
  scopedTempDir dir;
  const std::string path = (dir.path() / "state.lock").string();
  // Nothing, or the line an older hunkle wrote into the lock it held.
  for (const std::string content : {"", "4242 17 elsewhere.example\n"}) {
    writeFile(path, content);
    auto lock = acquireLock(path, milliseconds(0));
    ASSERT_OK(lock);
    lock->release();
    EXPECT_EQ(readFile(path), content);
  }
}

TEST(LockFile, AFileThatCannotBeOpenedIsNamed) {
  scopedTempDir dir;
  const std::string missing = (dir.path() / "no" / "x.lock").string();
  const std::string link = (dir.path() / "link.lock").string();
  fs::create_symlink(dir.path() / "target", link);
  struct refusal {
    std::string path, message;
  };
  const refusal cases[] = {
      {missing, "cannot open " + missing + ": No such file or directory"},
      {link, "cannot open " + link + ": Too many levels of symbolic links"},
  };
  for (const refusal& c : cases) {
    SCOPED_TRACE(c.path);
    const auto lock = acquireLock(c.path, milliseconds(0));
    ASSERT_FALSE(lock.has_value());
    EXPECT_EQ(lock.error().message(), c.message);
    EXPECT_EQ(lock.error().kind(), errorKind::plain) << "not taken for a lock held";
  }
  EXPECT_FALSE(fs::exists(dir.path() / "target")) << "a link is never followed";
}

// How a child that takes the lock ends: its exit status, or `otherEnd` for
// any other status or a death by a signal.
constexpr int tookIt = 0, noLock = 2, notAlone = 3, lostCount = 4, otherEnd = 7;

// In a forked child: waits until `go` is closed by the parent, takes the
// lock, proves it is alone inside (an O_EXCL marker that must not exist yet,
// and a counter read and written back one higher), then dies holding the
// lock, without releasing it, as a crashed holder does.
[[noreturn]] void takeAndDie(int go, const std::string& lock, const fs::path& dir) {
  char byte;
  while (::read(go, &byte, 1) < 0 && errno == EINTR) {
  }
  auto held = acquireLock(lock, milliseconds(5000));
  if (!held) ::_exit(noLock);
  const std::string inside = (dir / "inside").string(), counter = (dir / "counter").string();
  const int marker = ::open(inside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (marker < 0) ::_exit(notAlone);
  ::close(marker);
  const int fd = ::open(counter.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  char text[16] = {};
  const ssize_t n = fd >= 0 ? ::pread(fd, text, sizeof text - 1, 0) : -1;
  const std::string next = std::to_string((n > 0 ? std::atoi(text) : 0) + 1);
  if (n < 0 || ::ftruncate(fd, 0) != 0 ||
      ::pwrite(fd, next.data(), next.size(), 0) != static_cast<ssize_t>(next.size()))
    ::_exit(lostCount);
  ::close(fd);
  ::unlink(inside.c_str());
  ::_exit(tookIt);
}

// Starts `n` children that wait for one signal and then take the lock;
// returns how many of them ended with each status, indexed by status.
std::array<int, 8> raceFor(int n, const std::string& lock, const fs::path& dir) {
  int go[2];
  if (::pipe2(go, O_CLOEXEC) != 0) return {};
  std::vector<pid_t> children;
  for (int i = 0; i < n; ++i) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(go[1]);
      takeAndDie(go[0], lock, dir);
    }
    if (pid > 0) children.push_back(pid);
  }
  ::close(go[0]);
  ::close(go[1]);  // all of them start at once
  // Each child is reaped as soon as it ends, so that no holder lives on as
  // a process that has ended but still has its id.
  std::array<int, 8> ended = {};
  while (!children.empty()) {
    int status = 0;
    const pid_t pid = ::waitpid(-1, &status, 0);
    if (pid < 0 && errno != EINTR) break;
    const auto child = std::find(children.begin(), children.end(), pid);
    if (child == children.end()) continue;  // not one of these
    children.erase(child);
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : otherEnd;
    ++ended[static_cast<std::size_t>(std::min(code, otherEnd))];
  }
  return ended;
}

TEST(LockFile, TwoProcessesNeverBothHoldALockLeftByADeadHolder) {
  scopedTempDir dir;
  const std::string lock = (dir.path() / "state.lock").string();
  // Every round starts from the lock the last round's holders died with.
  constexpr int rounds = 500;
  ASSERT_EQ(raceFor(1, lock, dir.path())[tookIt], 1);
  std::array<int, 8> total = {};
  for (int round = 0; round < rounds; ++round) {
    const std::array<int, 8> ended = raceFor(2, lock, dir.path());
    fs::remove(dir.path() / "inside");  // left by a holder that found another inside
    for (std::size_t i = 0; i < total.size(); ++i) total[i] += ended[i];
  }
  EXPECT_EQ(total[notAlone], 0) << "rounds in which the second holder found the first inside";
  EXPECT_EQ(total[noLock] + total[lostCount] + total[otherEnd], 0);
  EXPECT_EQ(total[tookIt], 2 * rounds);
  EXPECT_EQ(readFile(dir.path() / "counter"), std::to_string(2 * rounds + 1));
}

TEST(LockFile, AHolderKilledWithSIGKILLLeavesTheLockFree) {
  scopedTempDir dir;
  const std::string path = (dir.path() / "state.lock").string();
  int ready[2], never[2];
  ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(never, O_CLOEXEC), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    auto lock = acquireLock(path, milliseconds(5000));
    const char byte = lock ? 'y' : 'n';
    static_cast<void>(::write(ready[1], &byte, 1));
    char none;
    static_cast<void>(::read(never[0], &none, 1));  // until killed
    ::_exit(0);
  }
  ::close(ready[1]);  // so that a holder that died early gives end of file
  ::close(never[0]);
  char byte = 0;
  const bool held = ::read(ready[0], &byte, 1) == 1 && byte == 'y';
  const bool refused = !acquireLock(path, milliseconds(0)).has_value();
  ::kill(holder, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(holder, &status, 0), holder);
  EXPECT_TRUE(held) << "the holder took the lock";
  EXPECT_TRUE(refused) << "and held it while it lived";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_OK(acquireLock(path, milliseconds(0)));
  ::close(ready[0]);
  ::close(never[1]);
}

}  // namespace
}  // namespace carve::platform
