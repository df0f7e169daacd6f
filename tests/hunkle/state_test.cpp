// hunkle's state: bounded (each preview drops records, kept diffs and
// leftover temporary files; a lookup opens the kept list once) and locked
// (two previews at once never hand out the same names, a live holder is
// named, a dead one's lock is taken over, a signal does not leave it behind).
#include "hunkle/state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "hunkle/hunkle_harness.h"
#include "hunkle/kept_preview.h"
#include "support/fake_files.h"

namespace carve::hunkletest {
namespace {

const std::string state = "/repo/.git/hunkle";

TEST(HunkleState, APreviewLeavesOnlyItsOwnList) {
  testing::fakeFileSystem files;
  for (const char* kept : {"/preview", "/notes"}) files.addFile(state + kept, "kept");
  for (const char* dropped : {"/selections/"
                              "0123456789abcdef0123456789abcdef01234567",
                              "/diffs/89abcdef0123456789abcdef0123456789abcdef", "/preview.tmp2718",
                              "/selections/x.tmp1"})
    files.addFile(state + dropped, "old");
  hunkle::tidyState(files, state);
  std::vector<std::string> left;
  for (const auto& [path, e] : files.entries())
    if (path.starts_with(state + "/")) left.push_back(path.substr(state.size() + 1));
  EXPECT_EQ(left, (std::vector<std::string>{"notes", "preview"}));
}

TEST(HunkleState, ALookupOpensTheKeptListOnce) {
  testing::fakeFileSystem files;
  ASSERT_OK(hunkle::keepPreview(files, state, 1,
                                {{"a.txt", std::string(40, 'a') + ":1,2:00000001", "", ""},
                                 {"b.txt", std::string(40, 'b') + ":1,2:00000002", "", ""}}));
  const std::size_t before = files.opened().size();
  EXPECT_EQ(hunkle::findKept(files, state, 2).object.path, "b.txt");
  EXPECT_EQ(files.opened().size() - before, 1u);
}

// A repository with `n` changed files, so that a preview lists `n` objects.
void changeFiles(const testRepo& repo, int n) {
  auto name = [](int i) { return std::string("f").append(std::to_string(i)).append(".txt"); };
  for (int i = 0; i < n; ++i) repo.write(name(i), "a\n");
  repo.commitAll();
  for (int i = 0; i < n; ++i) repo.write(name(i), "b\n");
}

fs::path lockOf(const testRepo& repo) {
  return repo.dir() / ".git" / "hunkle.lock";
}

TEST(HunkleState, PreviewsAtOnceNeverHandOutTheSameNames) {
  testRepo repo;
  changeFiles(repo, 3);
  constexpr int previews = 6;
  std::string script;
  for (int i = 0; i < previews; ++i)
    script.append("'")
        .append(HUNKLE_BINARY)
        .append("' preview --all --json > out")
        .append(std::to_string(i))
        .append(" 2>&1 &\n");
  script += "wait\n";
  testing::shell(repo.dir(), script);
  std::set<std::string> names;
  for (int i = 0; i < previews; ++i) {
    const std::string out = testing::readFile(repo.dir() / ("out" + std::to_string(i)));
    auto items = parsePreview(out);
    ASSERT_TRUE(items.has_value()) << out;
    ASSERT_EQ(items->size(), 3u);
    for (const auto& it : *items) EXPECT_TRUE(names.insert(it.anchor).second) << it.anchor;
  }
  EXPECT_FALSE(fs::exists(lockOf(repo)));
}

TEST(HunkleState, ALiveHolderIsNamedAndADeadOnesLockIsTakenOver) {
  testRepo repo;
  changeFiles(repo, 1);
  const fs::path lock = lockOf(repo);
  std::string line;
  {
    // This test process holds the lock, as another hunkle would.
    auto held = platform::acquireLock(lock.string(), std::chrono::milliseconds(0));
    ASSERT_OK(held);
    line = testing::readFile(lock);
    const std::string before = repo.writeTree();
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"preview", "--all", "--json"},
          std::vector<std::string>{"add", "f0.txt", "--anchor", "1"}}) {
      const runResult r = repo.hunkle(args);
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_EQ(r.err, "hunkle: hunkle's state is locked: " + lock.string() +
                           " exists, held by process " + line.substr(0, line.find(' ')) + "\n");
      EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(repo.writeTree(), before);
  }
  // The same line with the id of a process that has ended.
  const std::string dead = testing::shell(repo.dir(), "sh -c 'echo $$'");
  testing::writeFile(lock, dead.substr(0, dead.find('\n')) + " 0" + line.substr(line.rfind(' ')));
  EXPECT_EQ(repo.preview().size(), 1u);
  EXPECT_FALSE(fs::exists(lock));
}

TEST(HunkleState, ASignalDoesNotLeaveTheLockBehind) {
  testRepo repo;
  changeFiles(repo, 1);
  // git as hunkle runs it, except that listing the changes kills hunkle.
  const fs::path shims = repo.dir() / ".git" / "shims";
  const std::string realGit = testing::shell(repo.dir(), "command -v git");
  testing::writeFile(shims / "git",
                     "#!/bin/sh\ncase \"$*\" in *diff-files*) kill -TERM $PPID; "
                     "sleep 1 ;; esac\nexec '" +
                         realGit.substr(0, realGit.find('\n')) + "' \"$@\"\n");
  fs::permissions(shims / "git", fs::perms::owner_all);
  repo.setEnv("PATH", shims.string() + ":" + std::getenv("PATH"));
  const runResult r = repo.hunkle({"preview", "--all", "--json"});
  EXPECT_EQ(r.exitCode, -1) << "killed by the signal";
  EXPECT_FALSE(fs::exists(lockOf(repo)));
}

}  // namespace
}  // namespace carve::hunkletest
