// Runs interrupted by a real signal sent to git-carve's process group, as a
// terminal sends Ctrl-C to the job in the foreground: while hunkle lists the
// changes, while the model is asked, while a change is staged, and while
// `git commit` runs, before and after the commit exists. Each must end at
// its next step with one line on standard error and status 128 + the
// signal, show every commit that exists, make no other, and leave the
// working tree alone.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "e2e/carve_run_harness.h"

namespace carve {
namespace {

namespace fs = std::filesystem;
using testing::carveSandbox;
using testing::describeDifference;
using testing::shell;
using testing::snapshot;
using testing::writeFile;

// Three commits, one change each: a.txt, b.txt, notes.txt.
constexpr const char* threeCommits = R"([{"planner": "spread", "commits": 3}])";

// A repository with two changed files and a new one, the installed
// programs, and a model that plans one commit for each.
class interruptSandbox {
 public:
  interruptSandbox() {
    writeFile(repo() / "a.txt", "one\ntwo\nthree\n");
    writeFile(repo() / "b.txt", "alpha\nbeta\n");
    shell(repo(), "git add a.txt b.txt && git commit -q -m Initial");
    writeFile(repo() / "a.txt", "one\nTWO\nthree\n");
    writeFile(repo() / "b.txt", "alpha\nbeta\ngamma\n");
    writeFile(repo() / "notes.txt", "remember\n");
    before_ = snapshot(repo());
    box.service().setReplies(threeCommits);
  }

  const fs::path& repo() const { return box.repo(); }

  // A stand-in for `program` first on PATH: on a call whose arguments match
  // the shell pattern `when`, it sends `signal` to its process group (and so
  // dies of it itself); any other call goes to the real program. Returns
  // the PATH for the run.
  carveSandbox::variables signalOn(const std::string& program, const std::string& when,
                                   const std::string& signal) {
    const fs::path shims = box.home() / "shims";
    fs::create_directories(shims);
    const std::string real = (carveSandbox::installedBin() / program).string();
    writeFile(shims / program, "#!/bin/sh\ncase \"$*\" in\n  " + when + ") kill -" + signal +
                                   " 0 ;;\nesac\nexec '" + real + "' \"$@\"\n");
    fs::permissions(shims / program, fs::perms::owner_all);
    return {{"PATH", shims.string() + ":" + box.environment().front().second}};
  }

  // A hook that sends `signal` to its process group when git runs it for
  // the second time.
  void signalOnSecondHook(const std::string& hook, const std::string& signal) {
    const fs::path file = repo() / ".git" / "hooks" / hook;
    writeFile(file, "#!/bin/sh\nseen=\"$(git rev-parse --git-dir)/" + hook +
                        "-seen\"\necho x >> \"$seen\"\n"
                        "if [ \"$(wc -l < \"$seen\")\" -eq 2 ]; then kill -" +
                        signal + " 0; fi\n");
    fs::permissions(file, fs::perms::owner_all);
  }

  // The run ended with `signal`'s status and exactly `error` on standard
  // error, showed `out`: every commit it made (and no commit exists that
  // it did not show), left `staged` in the index and every file alone.
  void expectInterrupted(const platform::processResult& r, int signal, const std::string& out,
                         const std::string& error, const std::string& staged) {
    EXPECT_EQ(r.end, platform::processEnd::exited) << r.description;
    EXPECT_EQ(r.code, 128 + signal);
    EXPECT_EQ(r.errorOutput, error + "\n");
    EXPECT_EQ(r.output, out);
    EXPECT_EQ(shell(repo(), "git log --reverse --format=%s"), "Initial\n" + out);
    EXPECT_EQ(shell(repo(), "git diff --cached --name-only"), staged);
    EXPECT_EQ(describeDifference(before_, snapshot(repo())), "");
    EXPECT_FALSE(fs::exists(repo() / ".git" / "index.lock"));
  }

  carveSandbox box;

 private:
  testing::treeSnapshot before_;
};

TEST(Interrupt, WhileWaitingForTheModelNothingIsChanged) {
  ASSERT_TRUE(fs::exists(carveSandbox::installedBin() / "git-carve"))
      << "install the programs into " << CARVE_TEST_PREFIX;
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    interruptSandbox sandbox;
    sandbox.box.service().setReplies(R"([{"planner": "spread", "commits": 3, "delay_head": 600}])");
    carveSandbox::started run(sandbox.box, {}, {});
    // Once the question has arrived the run can only be waiting for the
    // answer, which takes ten minutes.
    for (int i = 0; i < 12'000 && sandbox.box.service().requests().empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(sandbox.box.service().requests().size(), 1u) << "the model was never asked";
    run.signalGroup(signal);
    // The exchange must stop on the signal, well before its two-minute
    // deadline would end it.
    sandbox.expectInterrupted(run.finish(std::chrono::seconds(60)), signal, "",
                              "interrupted while waiting for the model; nothing was changed", "");
    EXPECT_EQ(sandbox.box.service().requests().size(), 1u) << "asked again";
  }
}

// Where the signal comes from inside the run: a stand-in program on PATH
// (`program` with the pattern `when`) or a hook of git's (`program` names
// it, `when` empty) sends it to the whole process group.
struct interruptPoint {
  const char* name;
  std::string signalName;
  int signal;
  std::string program;
  std::string when;
  std::string wantOut;
  std::string wantError;
  std::string wantStaged;
};

TEST(Interrupt, AtEachStepTheRunEndsShowingEveryCommitThatExists) {
  ASSERT_TRUE(fs::exists(carveSandbox::installedBin() / "git-carve"))
      << "install the programs into " << CARVE_TEST_PREFIX;
  const interruptPoint points[] = {
      {"while hunkle lists the changes", "INT", SIGINT, "hunkle", "preview*", "",
       "interrupted before asking the model; nothing was changed", ""},
      {"while the second commit's change is staged, before anything is", "TERM", SIGTERM, "hunkle",
       "add\\ b.txt*", "Spread group 1\n", "interrupted after 1 of 3 commits", ""},
      {"while git commit runs, before the commit exists", "INT", SIGINT, "pre-commit", "",
       "Spread group 1\n",
       "interrupted after 1 of 3 commits; what was staged for commit 2 is still staged", "b.txt\n"},
      {"while git commit runs, once the commit exists", "HUP", SIGHUP, "post-commit", "",
       "Spread group 1\nSpread group 2\n", "interrupted after 2 of 3 commits", ""},
  };
  for (const auto& p : points) {
    SCOPED_TRACE(p.name);
    interruptSandbox sandbox;
    carveSandbox::variables env;
    if (p.when.empty())
      sandbox.signalOnSecondHook(p.program, p.signalName);
    else
      env = sandbox.signalOn(p.program, p.when, p.signalName);
    carveSandbox::started run(sandbox.box, {}, env);
    sandbox.expectInterrupted(run.finish(), p.signal, p.wantOut, p.wantError, p.wantStaged);
    EXPECT_EQ(sandbox.box.service().requests().size(), p.wantOut.empty() ? 0u : 1u);
  }
}

}  // namespace
}  // namespace carve
