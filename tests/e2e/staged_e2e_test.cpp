// Work that was staged before the run is carved into the planned commits
// like unstaged work, wherever git add of the work tree gives it back
// exactly; what it does not give back stays staged, is shown to the model
// and named to the user, and goes into the first commit. The table below
// gives, for each setup, the index before the run, the commits and the
// index after: every staged entry ends up in a commit.
#include <gtest/gtest.h>

#include <csignal>
#include <sstream>
#include <string>
#include <thread>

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

TEST_F(StagedE2E, AStagedChangeBesideAnUnstagedOneLandsInItsOwnPlannedCommit) {
  writeFile(repo() / "a.txt", "one\nTWO\nthree\n");
  shell(repo(), "git add a.txt");
  writeFile(repo() / "b.txt", "alpha\nbeta\ngamma\n");
  const testing::treeSnapshot before = snapshot(repo());
  box.service().setReplies(R"([{"planner": "spread", "commits": 2}])");
  const platform::processResult r = box.run();
  EXPECT_EQ(r.code, 0) << r.errorOutput;
  EXPECT_EQ(r.errorOutput, "");
  EXPECT_EQ(describeDifference(before, snapshot(repo())), "");
  EXPECT_EQ(shell(repo(), "git status --porcelain"), "");
  EXPECT_EQ(shell(repo(), "git show --format=%s --name-only HEAD~1"), "Spread group 1\n\na.txt\n");
  EXPECT_EQ(shell(repo(), "git show --format=%s --name-only HEAD"), "Spread group 2\n\nb.txt\n");
  ASSERT_EQ(box.service().requests().size(), 1u);
  const std::string asked = box.service().requests()[0].body;
  EXPECT_NE(asked.find("a.txt"), std::string::npos) << "the staged change was not listed";
  EXPECT_NE(asked.find("b.txt"), std::string::npos);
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

// Staged work outside the current directory or the path filters is never
// taken back or committed: the run stops before the model is asked, names
// it and says what to do, and the index file is as it was.
TEST_F(StagedE2E, StagedWorkOutsideTheRunStopsItBeforeTheModelIsAsked) {
  struct scopeCase {
    const char* name;
    const char* setup;
    std::string from;  // the directory the run starts in
    std::vector<std::string> filters;
    std::string error;
  };
  const std::string what = "; commit or unstage them (git restore --staged PATH), or ";
  const scopeCase cases[] = {
      {"from a subdirectory",
       "echo staged >> a.txt && git add a.txt && echo more >> src/s.txt",
       "src",
       {},
       "staged changes outside the current directory: ../a.txt" + what +
           "run git carve from the top of the work tree\n"},
      {"outside the filters",
       "mkdir -p docs && echo d > docs/d.md && git add docs/d.md && echo more >> src/s.txt",
       "",
       {"src"},
       "staged changes outside the path filters: docs/d.md" + what + "name them in the filters\n"},
      // A name the model is never shown is still staged work of the run.
      {"a name with white space at an end, outside the filters",
       "printf 'b\\n' > ' b.txt' && git add ' b.txt' && git commit -q -m b && "
       "echo staged >> ' b.txt' && git add ' b.txt' && echo more >> src/s.txt",
       "",
       {"src"},
       "staged changes outside the path filters:  b.txt" + what + "name them in the filters\n"},
  };
  for (const scopeCase& c : cases) {
    SCOPED_TRACE(c.name);
    carveSandbox sandbox;
    writeFile(sandbox.repo() / "a.txt", "one\n");
    writeFile(sandbox.repo() / "src" / "s.txt", "s\n");
    shell(sandbox.repo(), "git add -A && git commit -q -m Initial && " + std::string(c.setup));
    const std::string index = testing::readFile(sandbox.repo() / ".git" / "index");
    sandbox.service().setReplies(R"([{"planner": "spread", "commits": 1}])");
    const platform::processResult r = sandbox.runIn(sandbox.repo() / c.from, c.filters);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.errorOutput, c.error);
    EXPECT_TRUE(sandbox.service().requests().empty());
    EXPECT_EQ(testing::readFile(sandbox.repo() / ".git" / "index"), index);
  }
}

// A hook that lets the test know it runs, then sleeps.
void sleepingHook(const fs::path& repo) {
  const fs::path hook = repo / ".git" / "hooks" / "pre-commit";
  writeFile(hook, "#!/bin/sh\ntouch \"$(git rev-parse --git-dir)/hook-ran\"\nsleep 1\n");
  fs::permissions(hook, fs::perms::owner_all);
}

bool waitForHook(const fs::path& repo) {
  for (int i = 0; i < 3000; ++i) {
    if (fs::exists(repo / ".git" / "hook-ran")) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// A listing while a run's commit waits for its hook changes nothing: the
// commit is made with what the run staged.
TEST_F(StagedE2E, AListingWhileACommitWaitsChangesNothing) {
  changeEveryKind();
  shell(repo(), "git add a.txt");
  sleepingHook(repo());
  box.service().setReplies(R"([{"planner": "spread", "commits": 1}])");
  carveSandbox::started run(box, {}, {});
  ASSERT_TRUE(waitForHook(repo()));
  const std::string index = testing::readFile(repo() / ".git" / "index");
  platform::processSpec preview;
  preview.program = (carveSandbox::installedBin() / "hunkle").string();
  preview.args = {"preview", "--all", "--json"};
  preview.outputs = platform::processSpec::capture::separate;
  preview.directory = repo().string();
  EXPECT_EQ(platform::runProcess(preview).code, 0);
  EXPECT_EQ(testing::readFile(repo() / ".git" / "index"), index);
  const platform::processResult r = run.finish();
  EXPECT_EQ(r.code, 0) << r.errorOutput;
  EXPECT_EQ(shell(repo(), "git status --porcelain"), "");
}

// Two runs at once: whichever fails, no commit is ever made empty.
TEST_F(StagedE2E, TwoRunsAtOnceNeverMakeAnEmptyCommit) {
  changeEveryKind();
  shell(repo(), "git add a.txt new.txt");
  sleepingHook(repo());
  box.service().setReplies(R"([{"planner": "spread", "commits": 2}])");
  carveSandbox::started first(box, {}, {});
  ASSERT_TRUE(waitForHook(repo()));
  carveSandbox::started second(box, {}, {});
  first.finish();
  second.finish();
  const std::string root = shell(repo(), "git rev-list --max-parents=0 HEAD");
  std::istringstream commits(shell(repo(), "git rev-list HEAD"));
  for (std::string c; std::getline(commits, c);) {
    if (root.starts_with(c)) continue;
    EXPECT_NE(shell(repo(), "git diff-tree --no-commit-id --name-only -r " + c), "")
        << "commit " << c << " is empty";
  }
}

// One setup of staged work. The index before the run is what `setup`
// leaves; every entry it stages (against HEAD) must be found, mode and
// object, in one of the commits the run makes, a staged deletion as a
// commit without the path.
struct stagedCase {
  const char* name;
  const char* setup;   // shell commands after the first commit
  const char* reply;   // the stand-in's reply list, or a plan as the model's answer
  std::string log;     // the subjects of the commits made, newest first
  std::string notice;  // standard error of the run
  std::string status;  // `git status --porcelain` afterwards
};

void PrintTo(const stagedCase& c, std::ostream* os) {
  *os << c.name;
}

class StagedTable : public StagedE2E, public ::testing::WithParamInterface<stagedCase> {};

TEST_P(StagedTable, EveryStagedEntryIsCommitted) {
  const stagedCase& c = GetParam();
  shell(repo(), c.setup);
  const std::vector<std::string> staged = testing::stagedEntries(repo());
  ASSERT_FALSE(staged.empty());
  const std::string since = shell(repo(), "git rev-parse HEAD").substr(0, 40);
  const testing::treeSnapshot before = snapshot(repo());
  if (std::string_view(c.reply).starts_with("[{\"planner\""))
    box.service().setReplies(c.reply);
  else
    box.modelAnswers(c.reply);
  const platform::processResult r = box.run();
  EXPECT_EQ(r.code, 0) << r.errorOutput;
  EXPECT_EQ(r.errorOutput, c.notice);
  EXPECT_EQ(describeDifference(before, snapshot(repo())), "");
  EXPECT_EQ(shell(repo(), "git log --format=%s " + since + "..HEAD"), c.log);
  for (const std::string& entry : staged)
    EXPECT_TRUE(testing::committedSince(repo(), since, entry)) << entry;
  EXPECT_EQ(shell(repo(), "git diff --cached --name-only"), "")
      << "the index after the run is HEAD";
  EXPECT_EQ(shell(repo(), "git status --porcelain"), c.status);
}

// A plan of the stand-in planner, or the model's answer for the preview
// names a first run gives (1, 2, ... in path order).
INSTANTIATE_TEST_SUITE_P(
    E2E, StagedTable,
    ::testing::Values(
        stagedCase{"ExecutableBitUnderFileModeFalse",
                   "git config core.fileMode false && git update-index --chmod=+x run.sh",
                   R"([{"planner": "spread", "commits": 1}])", "Spread group 1\n",
                   "Left staged for the first commit: run.sh\n", ""},
        stagedCase{"SymlinkUnderSymlinksFalse",
                   "git config core.symlinks false && printf a.txt > link && "
                   "git update-index --add --cacheinfo 120000,$(git hash-object -w link),link",
                   R"([{"planner": "spread", "commits": 1}])", "Spread group 1\n",
                   "Left staged for the first commit: link\n", ""},
        stagedCase{"AutoCrlf",
                   "git config core.autocrlf true && printf 'w\\r\\n' > w.txt && git add w.txt "
                   "2>/dev/null && printf 'alpha\\r\\nbeta\\r\\ngamma\\r\\n' > b.txt && git add "
                   "b.txt 2>/dev/null",
                   R"([{"planner": "spread", "commits": 2}])", "Spread group 2\nSpread group 1\n",
                   "", ""},
        stagedCase{"CleanAndSmudgeFilter",
                   "git config filter.up.clean 'tr a-z A-Z' && git config filter.up.smudge cat && "
                   "echo 'f.txt filter=up' > .git/info/attributes && echo low > f.txt && "
                   "git add f.txt",
                   R"([{"planner": "spread", "commits": 1}])", "Spread group 1\n", "", ""},
        stagedCase{
            "IntermediateVersion",
            "printf 'one\\ntwo-staged\\nthree\\n' > a.txt && git add a.txt && "
            "printf 'one\\ntwo-final\\nthree\\n' > a.txt",
            R"([{"message": "Stage two", "changes": [{"file": "a.txt", "lines": "", "anchor": "1"}]},
                       {"message": "Finish two", "changes": [{"file": "a.txt", "lines": "2:1-2", "anchor": "2"}]}])",
            "Finish two\nStage two\n", "Left staged for the first commit: a.txt\n", ""},
        stagedCase{"RemovedFromTheIndexOnly", "git rm -q --cached d.txt",
                   R"([{"planner": "spread", "commits": 2}])", "Spread group 1\n",
                   "Left staged for the first commit: d.txt\n", "?? d.txt\n"},
        stagedCase{"IntentToAdd",
                   "echo n > n.txt && git add -N n.txt && echo more >> b.txt && git add b.txt",
                   R"([{"planner": "spread", "commits": 2}])", "Spread group 2\nSpread group 1\n",
                   "", ""},
        stagedCase{
            "SkipWorktree",
            "echo staged >> b.txt && git add b.txt && git update-index --skip-worktree b.txt "
            "&& echo more >> a.txt",
            R"([{"planner": "spread", "commits": 2}])", "Spread group 1\n",
            "Left staged for the first commit: b.txt\n", ""},
        stagedCase{
            "SparseCheckout",
            "mkdir -p keep out && echo k > keep/k.txt && echo o > out/o.txt && git add -A && "
            "git commit -q -m Sparse && git sparse-checkout set keep && echo more >> "
            "keep/k.txt && git add keep/k.txt && git update-index --no-skip-worktree "
            "out/o.txt && git update-index --cacheinfo 100644,$(echo staged | git "
            "hash-object -w --stdin),out/o.txt && git update-index --skip-worktree out/o.txt",
            R"([{"planner": "spread", "commits": 2}])", "Spread group 1\n",
            "Left staged for the first commit: out/o.txt\n", ""},
        stagedCase{"StagedSubmoduleCommit",
                   "git init -q lib && git -C lib -c user.name=t -c user.email=t@t commit -q "
                   "--allow-empty -m one && git -c advice.addEmbeddedRepo=false add lib && git "
                   "commit -q -m Lib && git -C lib -c "
                   "user.name=t -c user.email=t@t commit -q --allow-empty -m two && git add lib",
                   R"([{"planner": "spread", "commits": 1}])", "Spread group 1\n",
                   "Left staged for the first commit: lib\n", ""}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace carve
