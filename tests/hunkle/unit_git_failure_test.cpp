// git's failures as the real gitProcess reports them, told apart by kind:
// a git that ends unsuccessfully carries what it said, an index another
// process holds is busy; and what a user is told of each.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "hunkle/git/git_commands.h"
#include "hunkle/git/git_process.h"
#include "support/test_support.h"

namespace carve::hunkle {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using testing::scopedTempDir;
using testing::shell;

TEST(gitProcessTest, aFailedGitCarriesWhatItSaid) {
  scopedTempDir tmp;
  shell(tmp.path(), "git init -q .");
  const gitProcess git(tmp.path().string(), milliseconds(0));
  const std::vector<std::string> args = {"cat-file", "-t", "nothing"};
  for (const auto& failed : {git.run(args), git.runLocked(args),
                             git.runOnIndex((tmp.path() / "scratch").string(), args)}) {
    ASSERT_FALSE(failed.has_value());
    const error& e = failed.error();
    EXPECT_EQ(e.kind(), errorKind::commandFailed);
    EXPECT_EQ(e.raw(), "fatal: Not a valid object name nothing");
    EXPECT_EQ(e.message(), "git cat-file -t nothing: fatal: Not a valid object name nothing");
    EXPECT_EQ(gitComplaint(e), "Not a valid object name nothing");
  }
}

TEST(gitProcessTest, anIndexHeldByAnotherIsBusyOnceTheWaitIsSpent) {
  scopedTempDir tmp;
  shell(tmp.path(), "git init -q . && : > .git/index.lock");
  const std::string lock = (tmp.path() / ".git" / "index.lock").string();
  const gitProcess git(tmp.path().string(), milliseconds(50));
  const auto failed = git.runLocked({"read-tree", "--empty"});
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message(), "the index is locked: " + lock + " exists");
  EXPECT_EQ(failed.error().kind(), errorKind::busy);
  EXPECT_TRUE(fs::exists(lock)) << "never removed";
  // Only an index write waits for the lock; any other command fails as git does.
  const auto read = git.run({"read-tree", "--empty"});
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().kind(), errorKind::commandFailed);
}

// A user is told git's reason, without the command, when git stopped with
// "fatal: "; the whole text of any other failure. Only the kind of the
// error says that git said it: a text that reads like git's is not.
TEST(gitComplaintTest, givesGitsReasonOnlyForAGitThatStoppedWithOne) {
  const std::vector<std::string> store = {"hash-object", "-w", "--", "f.txt"};
  struct complaint {
    const char* name;
    error failure;
    std::string told;
  };
  const complaint cases[] = {
      {"Fatal", gitFailure(store, "fatal: CRLF would be replaced by LF in f.txt"),
       "CRLF would be replaced by LF in f.txt"},
      {"Wrapped", wrapError("cannot stage f.txt", gitFailure(store, "fatal: Cannot open 'f.txt'")),
       "Cannot open 'f.txt'"},
      {"NotFatal", gitFailure(store, "error: unable to read f.txt"),
       "git hash-object -w -- f.txt: error: unable to read f.txt"},
      {"Died", gitFailure(store, "killed by signal 9"),
       "git hash-object -w -- f.txt: killed by signal 9"},
      {"Locked", indexLockedError("/r/.git/index.lock"),
       "the index is locked: /r/.git/index.lock exists"},
      {"ReadsLikeGit", error("git hash-object: fatal: made up"), "git hash-object: fatal: made up"},
  };
  for (const complaint& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(gitComplaint(c.failure), c.told);
  }
}

}  // namespace
}  // namespace carve::hunkle
