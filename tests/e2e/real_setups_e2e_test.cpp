// End-to-end runs of the installed git-carve and hunkle in setups people
// really have: file names that look like patterns, a home folder kept in git
// that hides its untracked files, a merge or cherry-pick waiting to be
// committed, and a commit being split during an interactive rebase.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/carve_run_harness.h"
#include "support/test_support.h"

namespace carve {
namespace {

namespace fs = std::filesystem;
using testing::carveSandbox;
using testing::readFile;
using testing::shell;
using testing::snapshot;
using testing::writeFile;

class RealSetupsE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(carveSandbox::installedBin() / "git-carve"))
        << "install git-carve into " << CARVE_TEST_PREFIX;
  }

  std::string git(const std::string& command) { return shell(repo, "git " + command); }

  carveSandbox sandbox;
  const fs::path repo = sandbox.repo();
};

// A change for a tracked file that names neither lines nor an anchor is
// staged by the first hunk the preview lists for that file, so these plans
// work whatever the preview's notation is.
std::string wholeFilePlan(const std::string& first, const std::string& second) {
  return R"([{"message": "First", "changes": [{"file": ")" + first +
         R"(", "lines": "", "anchor": ""}]}, {"message": "Second", "changes": [{"file": ")" +
         second + R"(", "lines": "", "anchor": ""}]}])";
}

TEST_F(RealSetupsE2E, AFileNamedLikeAPatternIsStagedAloneAsAPath) {
  fs::create_directories(repo / "pages");
  writeFile(repo / "pages/d.tsx", "export default 1;\n");
  git("add pages && git commit -q -m Initial");
  writeFile(repo / "pages/d.tsx", "export default 2;\n");
  writeFile(repo / "pages/[id].tsx", "export default function Page() {}\n");
  sandbox.modelAnswers(wholeFilePlan("pages/[id].tsx", "pages/d.tsx"));

  const auto r = sandbox.run();
  ASSERT_EQ(r.code, 0) << r.errorOutput;
  EXPECT_EQ(r.output, "First\nSecond\n");
  // The new page went alone into the first commit; d.tsx only into the second.
  EXPECT_EQ(git("show --name-status --format= HEAD~1"), "A\tpages/[id].tsx\n");
  EXPECT_EQ(git("show --name-status --format= HEAD"), "M\tpages/d.tsx\n");
  EXPECT_EQ(git("status --porcelain"), "");
}

TEST_F(RealSetupsE2E, HiddenUntrackedFilesAreNeitherSentNorCommitted) {
  writeFile(repo / ".bashrc", "alias ll='ls -l'\n");
  git("add .bashrc && git commit -q -m Initial && git tag base");
  fs::create_directories(repo / ".ssh");
  writeFile(repo / ".ssh/id_ed25519", "-----BEGIN OPENSSH PRIVATE KEY-----\n");
  // The stand-in planner commits everything it is told about.
  sandbox.service().setReplies(R"([{"planner": true}])");

  struct setting {
    const char* value;  // nullptr: not set
    bool hidden;
  };
  // The git here takes only "no" for hiding; the other spellings are unit tests.
  for (const setting& s :
       {setting{nullptr, false}, setting{"normal", false}, setting{"no", true}}) {
    SCOPED_TRACE(s.value ? s.value : "unset");
    if (s.value)
      git(std::string("config status.showUntrackedFiles '") + s.value + "'");
    else
      git("config --unset status.showUntrackedFiles || true");
    writeFile(repo / ".bashrc", "alias ll='ls -la'\n");

    const auto r = sandbox.run();
    ASSERT_EQ(r.code, 0) << r.errorOutput;
    const auto requests = sandbox.service().requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().body.find("id_ed25519") == std::string::npos, s.hidden);
    EXPECT_EQ(git("ls-files .ssh").empty(), s.hidden);
    EXPECT_EQ(readFile(repo / ".ssh/id_ed25519"), "-----BEGIN OPENSSH PRIVATE KEY-----\n");
    git("reset -q base");  // the files stay as they are
  }
}

// The plan comes from outside the program: a whole-file change may add only
// an untracked file that the run showed the model.
TEST_F(RealSetupsE2E, AnUntrackedFileNeverSentIsNotCommitted) {
  writeFile(repo / ".bashrc", "alias ll='ls -l'\n");
  git("add .bashrc && git commit -q -m Initial");
  fs::create_directories(repo / "src");
  writeFile(repo / "src/new.c", "int n;\n");
  writeFile(repo / "u.txt", "top level\n");
  fs::create_directories(repo / ".cache");
  writeFile(repo / ".cache/tok", "secret\n");

  struct notSent {
    const char* name;
    const char* hidingSetting;  // status.showUntrackedFiles, or nullptr
    fs::path directory;
    std::string file;
  };
  const notSent cases[] = {
      {"hidden untracked file", "no", repo, ".cache/tok"},
      {"a file above the starting directory", nullptr, repo / "src", "../u.txt"},
  };
  for (const notSent& c : cases) {
    SCOPED_TRACE(c.name);
    git(c.hidingSetting ? std::string("config status.showUntrackedFiles ") + c.hidingSetting
                        : std::string("config --unset status.showUntrackedFiles || true"));
    writeFile(repo / ".bashrc", "alias ll='ls -la'\n");
    sandbox.modelAnswers(R"([{"message": "Sneak", "changes": [{"file": ")" + c.file +
                         R"(", "lines": "", "anchor": ""}]}])");
    const auto before = snapshot(repo);

    const auto r = sandbox.runIn(c.directory);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(r.errorOutput, "failed to stage change for proposed commit 1: change " + c.file +
                                 " names a file that was not sent to the model\n");
    EXPECT_EQ(git("log --format=%s"), "Initial\n");
    EXPECT_EQ(git("diff --cached --name-only"), "");
    EXPECT_EQ(snapshot(repo), before);
  }
}

// A selection that hunkle refuses, in a change without an anchor, fails the
// change; another hunk of the file is never committed in its place.
TEST_F(RealSetupsE2E, ARefusedSelectionWithoutAnAnchorCommitsNothing) {
  std::string numbered;
  for (int i = 1; i <= 30; ++i) numbered += std::to_string(i) + "\n";
  writeFile(repo / "f.txt", numbered);
  git("add f.txt && git commit -q -m Initial");
  numbered.replace(numbered.find("\n2\n"), 3, "\ntwo\n");
  numbered.replace(numbered.find("\n25\n"), 4, "\ntwenty-five\n");
  writeFile(repo / "f.txt", numbered);
  const auto before = snapshot(repo);

  // A row the second hunk lacks, a row 0, a name never listed, no selection at all.
  for (const char* lines : {"2:9", "2:0", "7", "banana"}) {
    SCOPED_TRACE(lines);
    sandbox.modelAnswers(R"([{"message": "Second", "changes": [{"file": "f.txt", "lines": ")" +
                         std::string(lines) + R"(", "anchor": ""}]}])");
    const auto r = sandbox.run();
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(r.errorOutput,
              "failed to stage change for proposed commit 1: change f.txt is missing an anchor "
              "and line staging failed\n");
    EXPECT_EQ(git("log --format=%s"), "Initial\n");
    EXPECT_EQ(git("diff --cached --name-only"), "");
    EXPECT_EQ(snapshot(repo), before);
  }
}

TEST_F(RealSetupsE2E, NoRunWhileAMergeCherryPickOrRevertWaits) {
  writeFile(repo / "a.txt", "base\n");
  git("add a.txt && git commit -q -m Initial && git branch side");
  writeFile(repo / "a.txt", "main\n");
  git("commit -q -am Main");
  writeFile(repo / "a.txt", "main again\n");
  git("commit -q -am 'Main again' && git checkout -q side");
  writeFile(repo / "a.txt", "side\n");
  writeFile(repo / "b.txt", "b\n");
  git("add a.txt b.txt && git commit -q -m Side && git checkout -q main");
  sandbox.modelAnswers(R"([{"message": "Hijack", "changes": [{"file": "a.txt"}]}])");

  struct operation {
    const char* start;  // leaves the operation waiting, conflicts resolved
    const char* refusal;
    const char* abort;
  };
  const operation operations[] = {
      {"merge -q --no-commit --no-ff side >/dev/null 2>&1 || true",
       "hunkle: a merge is in progress; commit it or run git merge --abort first", "merge --abort"},
      {"cherry-pick side >/dev/null 2>&1 || true",
       "hunkle: a cherry-pick is in progress; run git cherry-pick --continue or git "
       "cherry-pick --abort first",
       "cherry-pick --abort"},
      {"revert --no-edit HEAD~1 >/dev/null 2>&1 || true",
       "hunkle: a revert is in progress; run git revert --continue or git revert --abort first",
       "revert --abort"},
  };
  const std::string main = git("rev-parse main");
  for (const operation& op : operations) {
    SCOPED_TRACE(op.start);
    git(op.start);
    writeFile(repo / "a.txt", "resolved\n");
    git("add a.txt");
    writeFile(repo / "notes.txt", "unrelated\n");
    const std::string head = git("rev-parse HEAD");
    const std::string staged = git("diff --cached");
    const auto before = snapshot(repo);
    const std::size_t asked = sandbox.service().requests().size();

    const auto r = sandbox.run();
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(r.errorOutput, std::string("failed to run hunkle preview --all --json: hunkle "
                                         "preview --all --json: ") +
                                 op.refusal + "\n");
    EXPECT_EQ(sandbox.service().requests().size(), asked);
    EXPECT_EQ(git("rev-parse HEAD"), head);
    EXPECT_EQ(git("diff --cached"), staged);
    EXPECT_EQ(snapshot(repo), before);
    fs::remove(repo / "notes.txt");
    git(op.abort);
  }
  EXPECT_EQ(git("rev-parse main"), main);
}

TEST_F(RealSetupsE2E, FromASubdirectoryOnlyItsChangesAreCarved) {
  fs::create_directories(repo / "src");
  fs::create_directories(repo / "docs");
  writeFile(repo / "src/a.c", "int a;\n");
  writeFile(repo / "docs/guide.md", "# Guide\n");
  git("add . && git commit -q -m Initial");
  writeFile(repo / "src/a.c", "int a = 1;\n");
  writeFile(repo / "src/new.c", "int n;\n");
  writeFile(repo / "docs/guide.md", "# The guide\n");
  writeFile(repo / "docs/new.md", "new\n");
  sandbox.service().setReplies(R"([{"planner": true}])");

  // A filter that climbs out of the subdirectory matches nothing.
  const auto outside = sandbox.runIn(repo / "src", {"../docs"});
  EXPECT_EQ(outside.code, 0) << outside.errorOutput;
  EXPECT_EQ(outside.output, "No matching changes found.\n");
  EXPECT_TRUE(sandbox.service().requests().empty());

  const auto r = sandbox.runIn(repo / "src");
  ASSERT_EQ(r.code, 0) << r.errorOutput;
  const std::string body = sandbox.service().requests().at(0).body;
  EXPECT_EQ(body.find("guide.md"), std::string::npos);
  EXPECT_EQ(body.find("new.md"), std::string::npos);
  EXPECT_EQ(git("status --porcelain"), " M docs/guide.md\n?? docs/new.md\n");
  EXPECT_EQ(git("diff --name-only HEAD~1 HEAD -- docs"), "");
}

TEST_F(RealSetupsE2E, SplitsACommitStoppedForEditInARebase) {
  writeFile(repo / "a.txt", "a\n");
  writeFile(repo / "b.txt", "b\n");
  git("add . && git commit -q -m Initial");
  writeFile(repo / "a.txt", "a2\n");
  writeFile(repo / "b.txt", "b2\n");
  git("commit -q -am 'Two things at once'");
  writeFile(repo / "c.txt", "c\n");
  git("add c.txt && git commit -q -m Later");
  const std::string finalTree = git("rev-parse HEAD^{tree}");

  git("-c sequence.editor='sed -i 1s/^pick/edit/' rebase -q -i HEAD~2 2>/dev/null");
  git("reset -q HEAD^");
  sandbox.modelAnswers(wholeFilePlan("a.txt", "b.txt"));
  const auto r = sandbox.run();
  ASSERT_EQ(r.code, 0) << r.errorOutput;
  EXPECT_EQ(r.output, "First\nSecond\n");
  git("-c core.editor=true rebase --continue");

  EXPECT_EQ(git("log --format=%s"), "Later\nSecond\nFirst\nInitial\n");
  EXPECT_EQ(git("rev-parse HEAD^{tree}"), finalTree);
  EXPECT_EQ(git("status --porcelain"), "");
}

}  // namespace
}  // namespace carve
