// hunkle's answers to what git would say: gitRepo::open finds the work tree
// `git rev-parse` names, whether it searches itself or leaves that to git,
// and sha1BlobId gives `git hash-object`'s id.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "hunkle/git/blob_id.h"
#include "hunkle/git/git_repo.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "support/fake_environment.h"
#include "support/fake_files.h"
#include "support/test_support.h"

namespace carve::hunkle {
namespace {

namespace fs = std::filesystem;
using testing::scopedChdir;
using testing::scopedEnv;
using testing::scopedTempDir;
using testing::shell;

// The repository of the current directory, as the program finds it.
result<gitRepo> openHere() {
  // Static, so that a repository may hold on to both after this returns. Neither may keep an
  // earlier answer: the tests change variables and directory between calls.
  static const platform::processEnvironment env;
  static platform::localFileSystem files;
  return gitRepo::open(env, files);
}

std::string canonical(const std::string& path) {
  // Resolves links in the part of the path that exists and accepts a missing rest. With an error
  // code, failure gives an empty path, not an exception.
  std::error_code ec;
  return fs::weakly_canonical(path, ec).string();
}

// What git says of `dir`: top, prefix and the absolute path of "hunkle".
std::vector<std::string> gitsAnswer(const fs::path& dir) {
  // Semicolons run each command even when one before it fails. realpath makes a relative answer
  // absolute, and -m accepts a path that does not exist.
  std::string out = shell(dir,
                          "git rev-parse --show-toplevel; git rev-parse --show-prefix; "
                          "realpath -m \"$(git rev-parse --git-path hunkle)\"");
  std::vector<std::string> lines;
  // Empty lines count: at the top the prefix is empty, so "/t/r\n\n/t/r/.git/hunkle\n" gives three
  // entries, the second "". The final line feed adds no fourth.
  for (std::size_t pos = 0; pos < out.size();) {
    std::size_t nl = out.find('\n', pos);
    if (nl == std::string::npos) nl = out.size();
    lines.push_back(out.substr(pos, nl - pos));
    pos = nl + 1;
  }
  return lines;
}

TEST(gitRepoOpenTest, agreesWithGitOnEveryLayout) {
  struct row {
    const char* name;
    const char* setup;  // run in an empty directory
    const char* runIn;
    const char* gitDir;  // set as GIT_DIR when not null
  };
  // A linked work tree checks out a commit, so the repository needs one. The -c options name its
  // author without any user configuration.
  const char* commit =
      "git -C r -c user.name=t -c user.email=t@e.invalid commit -q --allow-empty -m i";
  const std::string linked =
      std::string("git init -q r && ") + commit + " && git -C r worktree add -q ../w";
  // The value ../../t of core.worktree counts from r/.git and so means the t beside r, which
  // leaves r outside its own work tree. With GIT_DIR set and no work tree named, git takes the
  // current directory as the top, so o/s has an empty prefix.
  for (const row& r : std::vector<row>{
           {"top", "git init -q r", "r", nullptr},
           {"subdirectory", "git init -q r && mkdir -p r/a/b", "r/a/b", nullptr},
           {"nested repository", "git init -q r && git init -q r/in && mkdir r/in/x", "r/in/x",
            nullptr},
           {"linked work tree", linked.c_str(), "w", nullptr},
           {"separate repository directory", "git init -q --separate-git-dir=g r && mkdir r/s",
            "r/s", nullptr},
           {"work tree moved by the configuration",
            "git init -q r && mkdir -p t/s && git -C r config core.worktree ../../t", "r", nullptr},
           {"GIT_DIR set", "git init -q r && mkdir -p o/s", "o/s", "r/.git"},
       }) {
    SCOPED_TRACE(r.name);
    scopedTempDir tmp;
    shell(tmp.path(), r.setup);
    const fs::path dir = tmp.path() / r.runIn;
    // Absolute, since git and openHere run in o/s, not beside r.
    std::string gitDir = r.gitDir ? (tmp.path() / r.gitDir).string() : "";
    scopedEnv env("GIT_DIR", r.gitDir ? gitDir.c_str() : nullptr);
    std::vector<std::string> expected = gitsAnswer(dir);
    ASSERT_EQ(expected.size(), 3u);
    scopedChdir here(dir);
    auto repo = openHere();
    ASSERT_OK(repo);
    // Paths are compared canonically, as the temporary directory may be reached through a link.
    // The prefix is compared as text, with its closing slash: a/b/ in the subdirectory row.
    EXPECT_EQ(canonical(repo->top()), canonical(expected[0]));
    EXPECT_EQ(repo->prefix(), expected[1]);
    EXPECT_EQ(canonical(repo->stateDir()), canonical(expected[2]));
  }
}

TEST(gitRepoOpenTest, givesGitsComplaintOutsideAWorkTree) {
  scopedTempDir tmp;
  shell(tmp.path(), "git init -q r && mkdir n");
  {
    scopedChdir here(tmp.path() / "r" / ".git");
    EXPECT_ERROR(openHere(), "this operation must be run in a work tree");
  }
  // git will not climb from n into tmp, so a repository that happens to enclose the temporary
  // directory cannot be found.
  scopedEnv ceiling("GIT_CEILING_DIRECTORIES", tmp.path().c_str());
  scopedChdir here(tmp.path() / "n");
  EXPECT_ERROR(openHere(), "not a git repository (or any of the parent directories): .git");
}

// The search without git, on a made-up file system: a plain repository is
// found by itself, and every case it must leave to git goes to git, which
// here runs in an empty directory and finds nothing.
TEST(gitRepoOpenTest, findsOnlyAPlainRepositoryWithoutGit) {
  // Getting this message shows that the case was handed to git, which knows nothing of the made-up
  // files.
  const std::string gitsAnswer = "not a git repository (or any of the parent directories): .git";
  struct testCase {
    const char* name;
    std::uint32_t dotGitOwner = 1000;
    std::uint64_t hereDevice = 1;  // of the current directory; the rest is on 1
    const char* config = "[core]\n\tbare = false\n";
    const char* variable = nullptr;  // set in the environment
    bool plain = true;
  };
  // Each case after the first changes one condition of the plain layout, so a wrong result points
  // to the rule that broke.
  const testCase cases[] = {
      {.name = "plain"},
      {.name = "owned by another user", .dotGitOwner = 0, .plain = false},
      {.name = "above a file-system boundary", .hereDevice = 2, .plain = false},
      {.name = "a configured work tree",
       .config = "[core]\n\tworktree = /elsewhere\n",
       .plain = false},
      {.name = "bare", .config = "[core]\n\tbare = true\n", .plain = false},
      {.name = "GIT_DIR set", .variable = "GIT_DIR", .plain = false},
      {.name = "GIT_CEILING_DIRECTORIES set",
       .variable = "GIT_CEILING_DIRECTORIES",
       .plain = false},
  };
  scopedTempDir empty;
  // Set in the real environment, for the git that runs in empty. The fake environment must not
  // have it, or even the plain case would be left to git.
  scopedEnv ceiling("GIT_CEILING_DIRECTORIES", empty.path().parent_path().c_str());
  scopedChdir here(empty.path());
  for (const testCase& c : cases) {
    SCOPED_TRACE(c.name);
    testing::fakeFileSystem files;
    files.addDirectory("/home/u/proj/src");
    // On device 2 this directory is cut off from src, so the climb to proj crosses a boundary.
    files.addDirectory("/home/u/proj/src/net", 1000, c.hereDevice);
    files.addDirectory("/home/u/proj/.git/objects", c.dotGitOwner);
    files.addDirectory("/home/u/proj/.git/refs", c.dotGitOwner);
    files.addFile("/home/u/proj/.git/HEAD", "ref: refs/heads/main\n", c.dotGitOwner);
    files.addFile("/home/u/proj/.git/config", c.config, c.dotGitOwner);
    files.setCurrentDirectory("/home/u/proj/src/net");
    testing::fakeEnvironment env;
    if (c.variable) env.set(c.variable, "/somewhere");
    const result<gitRepo> repo = gitRepo::open(env, files);
    if (!c.plain) {
      EXPECT_ERROR(repo, gitsAnswer);
      continue;
    }
    ASSERT_OK(repo);
    EXPECT_EQ(repo->top(), "/home/u/proj");
    EXPECT_EQ(repo->prefix(), "src/net/");
    EXPECT_EQ(repo->stateDir(), "/home/u/proj/.git/hunkle");
  }
}

TEST(gitRepoOpenTest, refusesWhileAnOperationWaits) {
  testing::fakeFileSystem files;
  files.addDirectory("/r/.git/objects");
  files.addDirectory("/r/.git/refs");
  files.addFile("/r/.git/HEAD", "ref: refs/heads/main\n");
  files.setCurrentDirectory("/r");
  const testing::fakeEnvironment env;
  const std::pair<const char*, const char*> cases[] = {
      {"MERGE_HEAD", "a merge is in progress; commit it or run git merge --abort first"},
      {"CHERRY_PICK_HEAD",
       "a cherry-pick is in progress; run git cherry-pick --continue or git cherry-pick --abort "
       "first"},
      {"REVERT_HEAD",
       "a revert is in progress; run git revert --continue or git revert --abort "
       "first"},
  };
  const result<gitRepo> idle = gitRepo::open(env, files);
  ASSERT_OK(idle);
  EXPECT_OK(idle->ensureNoOperationInProgress());
  files.addFile("/r/.git/REBASE_HEAD", "0123\n");  // a stopped rebase is no such operation
  EXPECT_OK(idle->ensureNoOperationInProgress());
  // REBASE_HEAD stays in place throughout. open still succeeds while an operation waits; only the
  // separate check refuses.
  for (const auto& [head, refusal] : cases) {
    SCOPED_TRACE(head);
    files.addFile(std::string("/r/.git/") + head, "0123\n");
    const result<gitRepo> repo = gitRepo::open(env, files);
    ASSERT_OK(repo);
    EXPECT_ERROR(repo->ensureNoOperationInProgress(), refusal);
    // Removed so that the next head stands alone and the message can only be its own.
    files.removeAll(std::string("/r/.git/") + head);
  }
}

TEST(sha1BlobIdTest, matchesGitOnEveryPaddingCase) {
  scopedTempDir tmp;
  // Lengths around the 55/56/64-byte padding edges once the header is added.
  for (std::size_t size : {0, 1, 47, 48, 49, 55, 56, 63, 64, 65, 119, 120, 1000, 100000}) {
    // The header is hashed too: "blob 47" and a NUL are 8 bytes, so 47 makes 55, the most that
    // fits one 64-byte block with its padding, and 48 makes 56, which needs a second. 56 makes
    // exactly 64, and 119, with a 9-byte header, makes 128.
    SCOPED_TRACE(size);
    std::string content;
    // Seven shares no factor with 256, so the bytes pass through all 256 values, NUL included,
    // before they repeat.
    for (std::size_t i = 0; i < size; ++i) content += static_cast<char>(i * 7 % 256);
    testing::writeFile(tmp.path() / "f", content);
    std::string git = shell(tmp.path(), "git hash-object --no-filters f");
    EXPECT_EQ(sha1BlobId(content) + "\n", git);
  }
}

}  // namespace
}  // namespace carve::hunkle
