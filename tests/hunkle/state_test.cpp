// hunkle's state: bounded (each preview drops records, kept diffs and
// leftover temporary files; a lookup opens the kept list once) and locked
// (two previews at once never hand out the same names, a held lock is
// named once the patience the environment gives is spent, a hunkle killed
// by any signal leaves it free).
#include "hunkle/state/state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <set>

#include "hunkle/git/git_repo.h"
#include "hunkle/hunkle_harness.h"
#include "hunkle/state/kept_preview.h"
#include "platform/files.h"
#include "support/fake_environment.h"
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
  testing::scopedTempDir outputs;  // outside the work tree, which would list them
  std::string script;
  for (int i = 0; i < previews; ++i)
    script.append("'")
        .append(HUNKLE_BINARY)
        .append("' preview --all --json > '")
        .append((outputs.path() / ("out" + std::to_string(i))).string())
        .append("' 2>&1 &\n");
  script += "wait\n";
  testing::shell(repo.dir(), script);
  std::set<std::string> names;
  for (int i = 0; i < previews; ++i) {
    const std::string out = testing::readFile(outputs.path() / ("out" + std::to_string(i)));
    auto items = parsePreview(out);
    ASSERT_TRUE(items.has_value()) << out;
    ASSERT_EQ(items->size(), 3u);
    for (const auto& it : *items) EXPECT_TRUE(names.insert(it.anchor).second) << it.anchor;
  }
  EXPECT_OK(platform::acquireLock(lockOf(repo).string(), std::chrono::milliseconds(0)));
}

TEST(HunkleState, TheLockPatienceComesFromTheEnvironment) {
  using std::chrono::milliseconds;
  struct patience {
    std::optional<std::string> value;
    milliseconds expected;
  };
  const patience cases[] = {
      {std::nullopt, milliseconds(5000)},
      {"200", milliseconds(200)},
      {"0", milliseconds(0)},
      {"00150", milliseconds(150)},
      {"86400000", milliseconds(86400000)},
      // Anything else is not a patience and leaves the default.
      {"86400001", milliseconds(5000)},
      {"", milliseconds(5000)},
      {"-5", milliseconds(5000)},
      {"+5", milliseconds(5000)},
      {" 200", milliseconds(5000)},
      {"200ms", milliseconds(5000)},
      {"1.5", milliseconds(5000)},
      {"99999999999999999999", milliseconds(5000)},
  };
  for (const patience& c : cases) {
    SCOPED_TRACE(c.value.value_or("(unset)"));
    testing::fakeEnvironment env;
    if (c.value) env.set("HUNKLE_LOCK_TIMEOUT_MS", *c.value);
    EXPECT_EQ(hunkle::lockPatience(env), c.expected);
  }
  // The repository hunkle opens carries it to both locks it waits for.
  testRepo repo;
  testing::scopedChdir here(repo.dir());
  platform::localFileSystem files;
  const testing::fakeEnvironment env{{"HUNKLE_LOCK_TIMEOUT_MS", "250"}};
  const auto git = hunkle::gitRepo::open(env, files);
  ASSERT_OK(git);
  EXPECT_EQ(git->lockPatience(), milliseconds(250));
}

TEST(HunkleState, AHeldLockIsNamedOnceThePatienceIsSpent) {
  testRepo repo;
  changeFiles(repo, 1);
  repo.setEnv("HUNKLE_LOCK_TIMEOUT_MS", "200");
  const fs::path lock = lockOf(repo);
  {
    // This test process holds the lock, as another hunkle would.
    auto held = platform::acquireLock(lock.string(), std::chrono::milliseconds(0));
    ASSERT_OK(held);
    const std::string before = repo.writeTree();
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"preview", "--all", "--json"},
          std::vector<std::string>{"add", "f0.txt", "--anchor", "1"}}) {
      const runResult r = repo.hunkle(args);
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_EQ(r.err, "hunkle: hunkle's state is locked: " + lock.string() +
                           " is held by another hunkle\n");
      EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(repo.writeTree(), before);
  }
  EXPECT_EQ(repo.preview().size(), 1u);
}

// The lock held by another is an error of kind busy; a lock file that cannot
// be used at all is not, and says why.
TEST(HunkleState, AHeldLockIsBusyAndAnUnusableOneIsNot) {
  testRepo repo;
  testing::scopedChdir here(repo.dir());
  platform::localFileSystem files;
  const testing::fakeEnvironment env{{"HUNKLE_LOCK_TIMEOUT_MS", "0"}};
  const auto git = hunkle::gitRepo::open(env, files);
  ASSERT_OK(git);
  const std::string lock = lockOf(repo).string();
  {
    auto held = platform::acquireLock(lock, std::chrono::milliseconds(0));
    ASSERT_OK(held);
    const auto refused = hunkle::lockState(*git);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(),
              "hunkle's state is locked: " + lock + " is held by another hunkle");
    EXPECT_EQ(refused.error().kind(), errorKind::busy);
  }
  fs::remove(lock);
  fs::create_symlink(repo.dir() / "nowhere", lock);  // never followed
  const auto refused = hunkle::lockState(*git);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(), "cannot lock hunkle's state: cannot open " + lock +
                                           ": Too many levels of symbolic links");
  EXPECT_EQ(refused.error().find(errorKind::busy), nullptr);
}

// hunkle is killed while it holds the lock and lists the changes; the git it
// started lives on for a while. The next hunkle, told not to wait at all,
// takes the lock at once: the kernel released it with the killed holder,
// and the child never had it.
TEST(HunkleState, AHunkleKilledByAnySignalLeavesTheLockFree) {
  for (const char* signal : {"TERM", "KILL"}) {
    SCOPED_TRACE(signal);
    testRepo repo;
    changeFiles(repo, 1);
    const fs::path shims = repo.dir() / ".git" / "shims";
    const std::string realGit = testing::shell(repo.dir(), "command -v git");
    testing::writeFile(shims / "git",
                       std::string("#!/bin/sh\ncase \"$*\" in *diff-files*) "
                                   "[ -e .git/killed ] || { : > .git/killed; kill -") +
                           signal + " $PPID; sleep 1; } ;; esac\nexec '" +
                           realGit.substr(0, realGit.find('\n')) + "' \"$@\"\n");
    fs::permissions(shims / "git", fs::perms::owner_all);
    repo.setEnv("PATH", shims.string() + ":" + std::getenv("PATH"));
    const runResult r = repo.hunkle({"preview", "--all", "--json"});
    EXPECT_EQ(r.exitCode, -1) << "killed by the signal";
    EXPECT_TRUE(fs::exists(repo.dir() / ".git" / "killed"));
    repo.setEnv("HUNKLE_LOCK_TIMEOUT_MS", "0");
    EXPECT_EQ(repo.preview().size(), 1u);
  }
}

}  // namespace
}  // namespace carve::hunkletest
