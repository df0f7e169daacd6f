// The user's staging is theirs, whatever way a run ends. One repository holds
// every kind of staged work at once (a wholly staged file, part of a file
// staged with `git add -p`, a staged new file, a staged +x under
// core.fileMode=false, three versions in HEAD, index and work tree, a staged
// new file deleted since, a submodule added) beside unstaged work, and each
// row of the table ends a run another way. A run that ends before its first
// staging leaves the index file byte for byte as it was and says nothing of
// it; any other ending names `hunkle restore`, after which every path the run
// did not commit has its entry from before the run; and every staged entry
// from before the run is in a commit, still staged, or in the saved index.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <map>
#include <set>
#include <sstream>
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

// "MODE OID" of every stage-0 entry, by path.
using entries = std::map<std::string, std::string>;

entries parseEntries(const std::string& listing, bool tree) {
  entries out;
  std::istringstream in(listing);
  for (std::string line; std::getline(in, line);) {
    const std::size_t tab = line.find('\t');
    std::istringstream fields(line.substr(0, tab));
    std::string mode, second, third;
    fields >> mode >> second >> third;
    out[line.substr(tab + 1)] = mode + " " + (tree ? third : second);
  }
  return out;
}

entries indexOf(const fs::path& repo) {
  return parseEntries(shell(repo, "git ls-files -s"), false);
}

entries treeOf(const fs::path& repo, const std::string& treeish) {
  return parseEntries(shell(repo, "git ls-tree -r " + treeish), true);
}

std::string entryOf(const entries& all, const std::string& path) {
  const auto found = all.find(path);
  return found == all.end() ? "none" : found->second;
}

// Every kind of staged work, and unstaged work beside it.
void stageEveryKind(const fs::path& repo, const fs::path& home) {
  writeFile(repo / "a.txt", "one\ntwo\nthree\n");
  std::string p;
  for (int i = 1; i <= 30; ++i) p.append("p").append(std::to_string(i)).append("\n");
  writeFile(repo / "p.txt", p);
  writeFile(repo / "v.txt", "one\ntwo\nthree\n");
  writeFile(repo / "x.sh", "echo x\n");
  writeFile(repo / "u.txt", "alpha\nbeta\n");
  shell(repo, "git add -A && git commit -q -m Initial");
  shell(home,
        "git init -q libsrc && git -C libsrc -c user.name=t -c user.email=t@t commit -q "
        "--allow-empty -m one");
  const std::string script =
      // wholly staged
      "printf 'one\\nTWO\\nthree\\nfour\\n' > a.txt && git add a.txt && "
      // three hunks, the first and the last staged with git add -p
      "sed -i -e 's/^p2$/P2/' -e 's/^p15$/P15/' -e 's/^p28$/P28/' p.txt && "
      "printf 'y\\nn\\ny\\n' | git add -p p.txt >/dev/null && "
      // a staged new file
      "echo fresh > n.txt && git add n.txt && "
      // +x staged under core.fileMode=false
      "git config core.fileMode false && git update-index --chmod=+x x.sh && "
      // HEAD, index and work tree each another version
      "printf 'one\\ntwo-staged\\nthree\\n' > v.txt && git add v.txt && "
      "printf 'one\\ntwo-final\\nthree\\n' > v.txt && "
      // a staged new file deleted since: its only copy is in the index
      "echo only > gone.txt && git add gone.txt && rm gone.txt && "
      // a submodule added
      "git -c protocol.file.allow=always submodule add -q '" +
      (home / "libsrc").string() +
      "' lib && "
      // unstaged work beside
      "echo gamma >> u.txt && echo untracked > w.txt";
  shell(repo, script);
}

struct endingCase {
  const char* name;
  const char* replies;  // the stand-in's replies
  int exit;             // the run's exit status
  bool changesNothing;  // it ends before its first staging
  enum class interrupt { none, waiting, hook } by = interrupt::none;
  int signal = 0;
  const char* hook = nullptr;  // a pre-commit hook's body
  bool unreachable = false;    // the service's URL points at a closed port
};

void PrintTo(const endingCase& c, std::ostream* os) {
  *os << c.name;
}

class StagedEndings : public ::testing::TestWithParam<endingCase> {
 protected:
  const fs::path& repo() const { return box.repo(); }
  carveSandbox box;
};

TEST_P(StagedEndings, TheStagingFromBeforeTheRunIsKeptOrPutBack) {
  const endingCase& c = GetParam();
  ASSERT_TRUE(fs::exists(carveSandbox::installedBin() / "git-carve"))
      << "install the programs into " << CARVE_TEST_PREFIX;
  stageEveryKind(repo(), box.home());
  const std::string indexBytes = testing::readFile(repo() / ".git" / "index");
  const entries before = indexOf(repo());
  const std::string since = shell(repo(), "git rev-parse HEAD").substr(0, 40);
  const entries head = treeOf(repo(), since);
  const testing::treeSnapshot files = snapshot(repo());
  if (c.hook != nullptr) {
    writeFile(repo() / ".git" / "hooks" / "pre-commit", std::string("#!/bin/sh\n") + c.hook);
    fs::permissions(repo() / ".git" / "hooks" / "pre-commit", fs::perms::owner_all);
  }
  box.service().setReplies(c.replies);
  carveSandbox::variables env;
  if (c.unreachable) env = {{"DEEPSEEK_BASE_URL", "https://127.0.0.1:1"}};

  platform::processResult r;
  {
    carveSandbox::started run(box, {}, env);
    if (c.by == endingCase::interrupt::waiting) {
      for (int i = 0; i < 6'000 && box.service().requests().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      ASSERT_EQ(box.service().requests().size(), 1u) << "the model was never asked";
      run.signalGroup(c.signal);
    }
    r = run.finish(std::chrono::seconds(60));
  }
  EXPECT_EQ(r.code, c.exit) << r.errorOutput;
  EXPECT_EQ(describeDifference(files, snapshot(repo())), "");

  if (c.changesNothing) {
    EXPECT_EQ(testing::readFile(repo() / ".git" / "index"), indexBytes)
        << "the index file changed: " << r.errorOutput;
    EXPECT_EQ(r.errorOutput.find("hunkle restore"), std::string::npos) << r.errorOutput;
    if (c.by == endingCase::interrupt::waiting) {
      EXPECT_NE(r.errorOutput.find("nothing was changed"), std::string::npos) << r.errorOutput;
    }
    return;
  }

  // Every staged entry from before the run is in a commit, still staged, or
  // in the saved index.
  std::vector<entries> commits;
  std::istringstream made(shell(repo(), "git rev-list " + since + "..HEAD"));
  for (std::string commit; std::getline(made, commit);) commits.push_back(treeOf(repo(), commit));
  const std::string log = testing::readFile(repo() / ".git" / "hunkle" / "saved-indexes");
  const entries saved = treeOf(repo(), log.substr(log.rfind('\n', log.size() - 2) + 1, 40));
  const entries after = indexOf(repo());
  for (const auto& [path, entry] : before) {
    if (entryOf(head, path) == entry) continue;  // nothing staged
    bool kept = entryOf(after, path) == entry || entryOf(saved, path) == entry;
    for (const entries& t : commits) kept |= entryOf(t, path) == entry;
    EXPECT_TRUE(kept) << path << " " << entry << " is in no commit, the index or the saved index";
  }

  const bool finished = r.code == 0;
  if (!finished) {
    EXPECT_NE(r.errorOutput.find("hunkle restore"), std::string::npos) << r.errorOutput;
  }
  if (finished) return;

  // After hunkle restore every path the run did not commit has its entry
  // from before the run.
  platform::processSpec restore;
  restore.program = (carveSandbox::installedBin() / "hunkle").string();
  restore.args = {"restore"};
  restore.outputs = platform::processSpec::capture::separate;
  restore.directory = repo().string();
  const platform::processResult restored = platform::runProcess(restore);
  EXPECT_EQ(restored.code, 0) << restored.errorOutput;
  const entries now = indexOf(repo());
  const entries headNow = treeOf(repo(), "HEAD");
  std::set<std::string> paths;
  for (const auto& [path, e] : before) paths.insert(path);
  for (const auto& [path, e] : now) paths.insert(path);
  for (const std::string& path : paths) {
    if (entryOf(headNow, path) != entryOf(head, path)) continue;  // committed
    EXPECT_EQ(entryOf(now, path), entryOf(before, path)) << path << "\n" << restored.output;
  }
}

// Staged work that changes while the model thinks stops the run at its first
// staging, which changes nothing and says what moved; the run does not claim
// that the index is not as before.
TEST(StagedEndingsE2E, StagedWorkChangedWhileTheModelThinksChangesNothing) {
  ASSERT_TRUE(fs::exists(carveSandbox::installedBin() / "git-carve"))
      << "install the programs into " << CARVE_TEST_PREFIX;
  carveSandbox box;
  writeFile(box.repo() / "a.txt", "one\n");
  writeFile(box.repo() / "b.txt", "b\n");
  shell(box.repo(),
        "git add -A && git commit -q -m Initial && echo two >> a.txt && git add a.txt "
        "&& echo more >> b.txt");
  box.service().setReplies(R"([{"planner": "spread", "commits": 1, "delay_head": 1}])");
  platform::processResult r;
  std::string index;
  {
    carveSandbox::started run(box, {}, {});
    for (int i = 0; i < 6'000 && box.service().requests().empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(box.service().requests().size(), 1u);
    shell(box.repo(), "echo three >> a.txt && git add a.txt");
    index = testing::readFile(box.repo() / ".git" / "index");
    r = run.finish(std::chrono::seconds(60));
  }
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.errorOutput.find("what was staged changed since the changes were listed (a.txt)"),
            std::string::npos)
      << r.errorOutput;
  EXPECT_EQ(r.errorOutput.find("hunkle restore"), std::string::npos) << r.errorOutput;
  EXPECT_EQ(testing::readFile(box.repo() / ".git" / "index"), index);
}

INSTANTIATE_TEST_SUITE_P(
    E2E, StagedEndings,
    ::testing::Values(
        endingCase{"Success", R"([{"planner": "spread", "commits": 3}])", 0, false},
        endingCase{"Unauthorized", R"([{"status": 401, "body": "{\"error\": \"no key\"}"}])", 1,
                   true},
        endingCase{"Unreachable", R"([{"planner": "spread", "commits": 3}])", 1, true,
                   endingCase::interrupt::none, 0, nullptr, true},
        endingCase{"InvalidJSON", R"([{"content": "not a plan"}])", 1, true},
        endingCase{"EmptyPlan", R"([{"content": "[]"}])", 0, true},
        endingCase{"FailureInCommitTwo", R"([{"planner": "spread", "commits": 3, "broken": 2}])", 1,
                   false},
        endingCase{"FailingHook", R"([{"planner": "spread", "commits": 3}])", 1, false,
                   endingCase::interrupt::none, 0, "exit 1\n"},
        // Commit 1 of one change: its staging took the work
        // back before the hook refused the commit.
        endingCase{"FailingHookAfterOneChange", R"([{"planner": "spread", "commits": 100}])", 1,
                   false, endingCase::interrupt::none, 0, "exit 1\n"},
        endingCase{"InterruptWhileWaiting",
                   R"([{"planner": "spread", "commits": 3, "delay_head": 600}])", 128 + SIGINT,
                   true, endingCase::interrupt::waiting, SIGINT},
        endingCase{"TerminatedWhileWaiting",
                   R"([{"planner": "spread", "commits": 3, "delay_head": 600}])", 128 + SIGTERM,
                   true, endingCase::interrupt::waiting, SIGTERM},
        endingCase{"InterruptWhileCommitting", R"([{"planner": "spread", "commits": 3}])",
                   128 + SIGINT, false, endingCase::interrupt::hook, 0, "kill -INT 0\n"}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace carve
