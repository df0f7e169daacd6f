// The lock file: held by one holder at a time, reported while a live
// process holds it, taken over from a holder that is gone, and removed
// when released.
#include "platform/lock_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/process.h"
#include "support/test_support.h"

namespace carve::platform {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using testing::readFile;
using testing::scopedTempDir;
using testing::writeFile;

// "PID START HOST" of a lock this process holds.
std::string ownLine(const std::string& path) {
  auto lock = acquireLock(path, milliseconds(0));
  EXPECT_TRUE(lock.has_value());
  return readFile(path);
}

// The id of a process that has ended.
std::string deadPid() {
  processSpec child;
  child.program = "sh";
  child.args = {"-c", "echo $$"};
  const processResult r = runProcess(child);
  return r.output.substr(0, r.output.find('\n'));
}

TEST(LockFile, OneHolderAtATimeAndReleasedOnEveryPath) {
  scopedTempDir dir;
  const std::string path = (dir.path() / "state.lock").string();
  const std::string line = ownLine(path);
  EXPECT_FALSE(fs::exists(path)) << "released when the lock is dropped";
  const std::string pid = line.substr(0, line.find(' '));

  auto first = acquireLock(path, milliseconds(0));
  ASSERT_OK(first);
  auto second = acquireLock(path, milliseconds(30));
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().message(), path + " exists, held by process " + pid);

  heldLock moved = std::move(*first);
  first->release();  // the moved-from lock holds nothing
  EXPECT_TRUE(fs::exists(path));
  moved.release();
  EXPECT_FALSE(fs::exists(path));
  EXPECT_OK(acquireLock(path, milliseconds(0)));

  const auto missingDir = acquireLock((dir.path() / "no" / "x.lock").string(), milliseconds(0));
  ASSERT_FALSE(missingDir.has_value());
  EXPECT_EQ(
      missingDir.error().message(),
      "cannot create " + (dir.path() / "no" / "x.lock").string() + ": No such file or directory");
}

TEST(LockFile, ALockLeftBehindIsTakenOver) {
  scopedTempDir dir;
  const std::string path = (dir.path() / "state.lock").string();
  const std::string line = ownLine(path);
  const std::string host = line.substr(line.rfind(' ') + 1);

  struct leftover {
    const char* name;
    std::string content;
    milliseconds patience;
  };
  const leftover cases[] = {
      {"a dead process", deadPid() + " 0 " + host, milliseconds(0)},
      {"this process, started at another time", line.substr(0, line.find(' ')) + " 1 " + host,
       milliseconds(0)},
      {"an unreadable line, once the patience is spent", "", milliseconds(50)},
  };
  for (const leftover& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(path, c.content);
    auto lock = acquireLock(path, c.patience);
    ASSERT_OK(lock);
    EXPECT_EQ(readFile(path), line);
    lock->release();
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 0);
  }

  // A holder on another host cannot be looked at: it is waited for.
  writeFile(path, deadPid() + " 0 elsewhere.example\n");
  auto refused = acquireLock(path, milliseconds(20));
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().message().ends_with(", on host elsewhere.example"))
      << refused.error().message();
}

}  // namespace
}  // namespace carve::platform
