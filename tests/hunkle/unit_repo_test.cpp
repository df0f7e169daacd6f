// hunkle's answers to what git would say: gitRepo::open finds the work tree
// `git rev-parse` names, whether it searches itself or leaves that to git,
// and sha1BlobId gives `git hash-object`'s id.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "hunkle/blob_id.h"
#include "hunkle/git_repo.h"
#include "support/test_support.h"

namespace carve::hunkle {
namespace {

namespace fs = std::filesystem;
using testing::scopedChdir;
using testing::scopedEnv;
using testing::scopedTempDir;
using testing::shell;

std::string canonical(const std::string& path) {
  std::error_code ec;
  return fs::weakly_canonical(path, ec).string();
}

// What git says of `dir`: top, prefix and the absolute path of "hunkle".
std::vector<std::string> gitsAnswer(const fs::path& dir) {
  std::string out = shell(dir,
                          "git rev-parse --show-toplevel; git rev-parse --show-prefix; "
                          "realpath -m \"$(git rev-parse --git-path hunkle)\"");
  std::vector<std::string> lines;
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
  const char* commit =
      "git -C r -c user.name=t -c user.email=t@e.invalid commit -q --allow-empty -m i";
  const std::string linked =
      std::string("git init -q r && ") + commit + " && git -C r worktree add -q ../w";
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
    std::string gitDir = r.gitDir ? (tmp.path() / r.gitDir).string() : "";
    scopedEnv env("GIT_DIR", r.gitDir ? gitDir.c_str() : nullptr);
    std::vector<std::string> expected = gitsAnswer(dir);
    ASSERT_EQ(expected.size(), 3u);
    scopedChdir here(dir);
    auto repo = gitRepo::open();
    ASSERT_OK(repo);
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
    EXPECT_ERROR(gitRepo::open(), "this operation must be run in a work tree");
  }
  scopedEnv ceiling("GIT_CEILING_DIRECTORIES", tmp.path().c_str());
  scopedChdir here(tmp.path() / "n");
  EXPECT_ERROR(gitRepo::open(), "not a git repository (or any of the parent directories): .git");
}

TEST(sha1BlobIdTest, matchesGitOnEveryPaddingCase) {
  scopedTempDir tmp;
  // Lengths around the 55/56/64-byte padding edges once the header is added.
  for (std::size_t size : {0, 1, 47, 48, 49, 55, 56, 63, 64, 65, 119, 120, 1000, 100000}) {
    SCOPED_TRACE(size);
    std::string content;
    for (std::size_t i = 0; i < size; ++i) content += static_cast<char>(i * 7 % 256);
    testing::writeFile(tmp.path() / "f", content);
    std::string git = shell(tmp.path(), "git hash-object --no-filters f");
    EXPECT_EQ(sha1BlobId(content) + "\n", git);
  }
}

}  // namespace
}  // namespace carve::hunkle
