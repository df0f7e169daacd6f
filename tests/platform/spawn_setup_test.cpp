// The set-up of a child refuses what it cannot set up and says which step
// failed, rather than leave the child with that part missing.
#include "platform/spawn_setup.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "support/test_support.h"

namespace carve::platform {
namespace {

// No process has a descriptor this high.
constexpr int badFd = std::numeric_limits<int>::max();

struct setupCase {
  const char* name;
  childStreams streams;
  std::string directory;
  std::string failure;  // empty: the set-up is made
};

TEST(SpawnSetup, NamesTheStepThatFailed) {
  const std::string badDup = "posix_spawn_file_actions_adddup2: Bad file descriptor";
  const setupCase cases[] = {
      {"all from the null device", {}, "", ""},
      {"pipes and a directory", {0, 1, 2}, "/", ""},
      {"standard input", {badFd, 1, 2}, "", badDup},
      {"standard output", {0, badFd, 2}, "", badDup},
      {"standard error", {0, 1, badFd}, "", badDup},
      {"standard error, output from the null device",
       {0, childStreams::nullDevice, badFd},
       "",
       badDup},
      {"a negative descriptor", {-2, 1, 2}, "", badDup},
  };
  for (const setupCase& c : cases) {
    SCOPED_TRACE(c.name);
    spawnSetup setup;
    const status got = setup.make(c.streams, c.directory);
    if (c.failure.empty())
      EXPECT_OK(got);
    else
      EXPECT_ERROR(got, c.failure);
  }
}

}  // namespace
}  // namespace carve::platform
