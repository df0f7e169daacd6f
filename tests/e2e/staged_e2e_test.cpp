// Work that was staged before the run: all of it staged (`git add -A`, or a
// run stopped after staging its last commit) is carved into the planned
// commits like unstaged work; staged and unstaged work together keep the
// staged part in the first commit.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "e2e/carve_run_harness.h"

namespace carve {
namespace {

namespace fs = std::filesystem;
using testing::carveSandbox;
using testing::describeDifference;
using testing::headTree;
using testing::shell;
using testing::snapshot;
using testing::writeFile;

class StagedE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(carveSandbox::installedBin() / "git-carve"))
        << "install the programs into " << CARVE_TEST_PREFIX;
    writeFile(repo() / "a.txt", "one\ntwo\nthree\n");
    writeFile(repo() / "b.txt", "alpha\nbeta\n");
    writeFile(repo() / "d.txt", "to be deleted\n");
    writeFile(repo() / "run.sh", "echo run\n");
    shell(repo(), "git add -A && git commit -q -m Initial");
  }

  const fs::path& repo() const { return box.repo(); }

  // A modified file, a new file, a deleted file and a mode change.
  void changeEveryKind() {
    writeFile(repo() / "a.txt", "one\nTWO\nthree\nfour\n");
    writeFile(repo() / "new.txt", "fresh\n");
    fs::remove(repo() / "d.txt");
    fs::permissions(repo() / "run.sh", fs::perms::owner_exec, fs::perm_options::add);
  }

  // Everything committed, the working tree as it was and HEAD's tree equal
  // to it, the mode change included.
  void expectAllCommitted(const testing::treeSnapshot& before) {
    EXPECT_EQ(describeDifference(before, snapshot(repo())), "");
    EXPECT_EQ(shell(repo(), "git status --porcelain"), "");
    EXPECT_EQ(describeDifference(before, headTree(repo())), "");
    EXPECT_EQ(shell(repo(), "git ls-tree HEAD run.sh").substr(0, 6), "100755");
  }

  carveSandbox box;
};

TEST_F(StagedE2E, WorkThatIsAllStagedIsCarvedIntoThePlannedCommits) {
  changeEveryKind();
  shell(repo(), "git add -A");
  const testing::treeSnapshot before = snapshot(repo());
  box.service().setReplies(R"([{"planner": "spread", "commits": 2}])");
  const platform::processResult r = box.run();
  EXPECT_EQ(r.code, 0) << r.errorOutput;
  EXPECT_EQ(r.errorOutput, "");
  EXPECT_EQ(r.output, "Spread group 1\nSpread group 2\n");
  expectAllCommitted(before);
  EXPECT_EQ(shell(repo(), "git log --format=%s"), "Spread group 2\nSpread group 1\nInitial\n");
}

TEST_F(StagedE2E, StagedBesideUnstagedWorkGoesIntoTheFirstCommit) {
  writeFile(repo() / "a.txt", "one\nTWO\nthree\n");
  shell(repo(), "git add a.txt");
  writeFile(repo() / "b.txt", "alpha\nbeta\ngamma\n");
  const testing::treeSnapshot before = snapshot(repo());
  box.service().setReplies(R"([{"planner": "spread", "commits": 1}])");
  const platform::processResult r = box.run();
  EXPECT_EQ(r.code, 0) << r.errorOutput;
  EXPECT_EQ(describeDifference(before, snapshot(repo())), "");
  EXPECT_EQ(shell(repo(), "git status --porcelain"), "");
  EXPECT_EQ(shell(repo(), "git show --format= --name-only HEAD"), "a.txt\nb.txt\n");
  ASSERT_EQ(box.service().requests().size(), 1u);
  const std::string asked = box.service().requests()[0].body;
  EXPECT_NE(asked.find("b.txt"), std::string::npos);
  EXPECT_EQ(asked.find("a.txt"), std::string::npos) << "the staged change was listed";
}

TEST_F(StagedE2E, ARunStoppedAfterStagingItsLastCommitIsFinishedByTheNext) {
  changeEveryKind();
  const testing::treeSnapshot before = snapshot(repo());
  // The first run is interrupted while git commits, with everything staged.
  const fs::path hook = repo() / ".git" / "hooks" / "pre-commit";
  writeFile(hook, "#!/bin/sh\nkill -INT 0\n");
  fs::permissions(hook, fs::perms::owner_all);
  box.service().setReplies(R"([{"planner": "spread", "commits": 1}])");
  {
    carveSandbox::started run(box, {}, {});
    const platform::processResult r = run.finish();
    EXPECT_EQ(r.code, 128 + SIGINT) << r.errorOutput;
  }
  EXPECT_EQ(shell(repo(), "git diff --cached --name-only"), "a.txt\nd.txt\nnew.txt\nrun.sh\n");
  EXPECT_EQ(shell(repo(), "git diff --name-only"), "");
  fs::remove(hook);

  const platform::processResult r = box.run();
  EXPECT_EQ(r.code, 0) << r.errorOutput;
  EXPECT_EQ(r.output, "Spread group 1\n");
  expectAllCommitted(before);
  EXPECT_EQ(shell(repo(), "git log --format=%s"), "Spread group 1\nInitial\n");
}

}  // namespace
}  // namespace carve
