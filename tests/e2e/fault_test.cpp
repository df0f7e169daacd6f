// Runs that fail part way: a hook that refuses a commit, an index locked by
// someone else, a service that hangs up or floods us, a missing hunk tool
// and a key command killed by a signal. Each must end with status 1 and one
// clear error line, leave every file of the working tree as it was, and
// never show the key.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "e2e/carve_run_harness.h"
#include "text/utf8.h"

namespace carve {
namespace {

namespace fs = std::filesystem;
using testing::carveSandbox;
using testing::describeDifference;
using testing::shell;
using testing::snapshot;
using testing::writeFile;

class Fault : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(carveSandbox::installedBin() / "git-carve"))
        << "install the programs into " << CARVE_TEST_PREFIX;
    writeFile(repo() / "a.txt", "one\ntwo\nthree\n");
    writeFile(repo() / "b.txt", "alpha\r\nbeta\r\n");
    shell(repo(), "git add a.txt b.txt && git commit -q -m Initial");
    writeFile(repo() / "a.txt", "one\nTWO\nthree\n");
    writeFile(repo() / "b.txt", "alpha\r\nbeta\r\ngamma");
    writeFile(repo() / "notes.txt", "remember\n");
    before = snapshot(repo());
  }

  const fs::path& repo() const { return box.repo(); }

  // The run failed with exactly `error` on standard error, printed
  // `output`, kept the key to itself and left the files alone.
  void expectFailure(const platform::processResult& r, const std::string& output,
                     const std::string& error) {
    EXPECT_EQ(r.end, platform::processEnd::exited) << r.description;
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.output, output);
    EXPECT_EQ(r.errorOutput, error + "\n");
    EXPECT_EQ(r.output.find("sk-e2e-secret"), std::string::npos);
    EXPECT_EQ(r.errorOutput.find("sk-e2e-secret"), std::string::npos);
    EXPECT_EQ(describeDifference(before, snapshot(repo())), "");
  }

  std::string subjects() { return shell(repo(), "git log --format=%s"); }
  std::string staged() { return shell(repo(), "git diff --cached --name-only"); }
  // The anchor hunkle gives the first hunk of `file`. The list of names
  // this preview keeps is dropped, so that the run's own preview gives the
  // same names again instead of going on from these.
  std::string anchorOf(const std::string& file) {
    const std::string preview = shell(
        repo(), "hunkle preview --all --json && rm \"$(git rev-parse --git-path hunkle)/preview\"");
    const std::size_t at = preview.find("{\"file\":\"" + file + "\",\"anchor\":\"");
    if (at == std::string::npos) return "";
    const std::size_t from = preview.find("\"anchor\":\"", at) + 10;
    return preview.substr(from, preview.find('"', from) - from);
  }

  carveSandbox box;
  testing::scopedEnv toolsOnPath{
      "PATH", (carveSandbox::installedBin().string() + ":" + std::getenv("PATH")).c_str()};
  testing::treeSnapshot before;
};

// Three commits, one change each: a.txt, b.txt, notes.txt.
constexpr const char* threeCommits = R"([{"planner": "spread", "commits": 3}])";

TEST_F(Fault, PreCommitHookRejectsTheSecondCommit) {
  writeFile(
      repo() / ".git" / "hooks" / "pre-commit",
      "#!/bin/sh\n"
      "seen=\"$(git rev-parse --git-dir)/commits-seen\"\n"
      "echo x >> \"$seen\"\n"
      "if [ \"$(wc -l < \"$seen\")\" -ge 2 ]; then echo 'pre-commit: not today'; exit 1; fi\n");
  fs::permissions(repo() / ".git" / "hooks" / "pre-commit", fs::perms::owner_all);
  box.service().setReplies(threeCommits);

  expectFailure(box.run(), "Spread group 1\n",
                "failed to create proposed commit 2: git commit -m Spread group 2: "
                "pre-commit: not today");
  EXPECT_EQ(subjects(), "Spread group 1\nInitial\n");
  // Nothing is undone: the refused commit's change stays staged.
  EXPECT_EQ(staged(), "b.txt\n");
}

// git's own refusal names the lock and explains it over several lines.
TEST_F(Fault, IndexLockHeldElsewhereStopsGitAdd) {
  writeFile(repo() / ".git" / "index.lock", "");
  const std::string refusal(text::trim(shell(repo(), "git add -- notes.txt 2>&1 || true")));
  ASSERT_TRUE(refusal.starts_with("fatal: Unable to create")) << refusal;
  box.modelAnswers(R"([{"message": "Notes", "changes": [{"file": "notes.txt"}]}])");

  expectFailure(box.run(), "",
                "failed to stage change for proposed commit 1: git add failed for untracked file "
                "notes.txt: git add -- :(literal)notes.txt: " +
                    refusal);
  EXPECT_TRUE(fs::exists(repo() / ".git" / "index.lock")) << "someone else's lock was removed";
  EXPECT_EQ(subjects(), "Initial\n");
}

// hunkle waits a while for the lock before it gives up (here 200 ms, as
// the environment tells it).
TEST_F(Fault, IndexLockHeldElsewhereStopsHunkle) {
  const std::string anchor = anchorOf("a.txt");
  ASSERT_NE(anchor, "");
  writeFile(repo() / ".git" / "index.lock", "");
  box.modelAnswers(R"([{"message": "A", "changes": [{"file": "a.txt", "anchor": ")" + anchor +
                   R"("}]}])");

  expectFailure(box.run({}, {{"HUNKLE_LOCK_TIMEOUT_MS", "200"}}), "",
                "failed to stage change for proposed commit 1: hunkle add fallback by anchor "
                "failed for a.txt: hunkle add a.txt --anchor " +
                    anchor + ": hunkle: the index is locked: " +
                    (repo() / ".git" / "index.lock").string() + " exists");
  EXPECT_TRUE(fs::exists(repo() / ".git" / "index.lock"));
  EXPECT_EQ(subjects(), "Initial\n");
}

TEST_F(Fault, ServiceClosesTheConnectionMidBody) {
  box.service().setReplies(R"([{"content": "[]", "drop_mid_body": true}])");
  expectFailure(
      box.run(), "",
      "failed to read DeepSeek response: transfer closed with 75 bytes remaining to read");
  EXPECT_EQ(subjects(), "Initial\n");
  EXPECT_EQ(staged(), "");
}

// An answer of 100 MB that is no commit plan is read whole and shown whole
// before the error line, as any undecodable answer is.
TEST_F(Fault, HundredMegabyteAnswer) {
  const std::string flood(100 << 20, 'x');
  box.modelAnswers(flood);
  const platform::processResult r = box.run();
  const std::string expected =
      "Invalid JSON from model:\n" + flood + "\nmodel returned invalid JSON\n";
  EXPECT_EQ(r.end, platform::processEnd::exited) << r.description;
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.output, "");
  // Compared whole but never printed whole.
  EXPECT_TRUE(r.errorOutput == expected)
      << r.errorOutput.size() << " bytes on stderr, beginning " << r.errorOutput.substr(0, 80)
      << " and ending "
      << r.errorOutput.substr(std::max<std::size_t>(r.errorOutput.size(), 80) - 80);
  EXPECT_EQ(describeDifference(before, snapshot(repo())), "");
  EXPECT_EQ(subjects(), "Initial\n");
  EXPECT_EQ(staged(), "");
}

// PATH holds git alone (hunkle may well be installed in the system's
// directories, so they stay out).
TEST_F(Fault, HunkleMissingFromPath) {
  const fs::path onlyGit = box.home() / "only-git";
  fs::create_directories(onlyGit);
  const std::string git(text::trim(shell(repo(), "command -v git")));
  ASSERT_TRUE(git.starts_with("/")) << git;
  fs::create_symlink(git, onlyGit / "git");
  expectFailure(box.run({}, {{"PATH", onlyGit.string()}}), "",
                "failed to run hunkle preview --all --json: hunkle preview --all --json: hunkle: "
                "executable file not found in PATH");
  EXPECT_TRUE(box.service().requests().empty());
}

// The key command hangs in `sleep` until a helper it left behind kills it.
TEST_F(Fault, KeyCommandKilledBySignal) {
  const auto r = box.run(
      {}, {{"DEEPSEEK_API_KEY", ""},
           {"DEEPSEEK_API_KEY_CMD", "(sleep 0.3; kill -TERM $$) >/dev/null 2>&1 & exec sleep 60"}});
  expectFailure(r, "", "failed to execute DEEPSEEK_API_KEY_CMD: killed by signal 15 (Terminated)");
  EXPECT_TRUE(box.service().requests().empty());
  EXPECT_EQ(subjects(), "Initial\n");
}

}  // namespace
}  // namespace carve
