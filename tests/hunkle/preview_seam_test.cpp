// The preview reaches git only through the repository's command seam: every
// command it runs, the take-back's scratch index and its index writes
// included, can be recorded or refused by a stand-in, and a refused write
// leaves the staged work staged.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "fake_git_harness.h"
#include "hunkle/git/git_repo.h"
#include "hunkle/listing/preview.h"
#include "hunkle_harness.h"
#include "in_process_harness.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "support/test_support.h"

namespace carve::hunkletest {
namespace {

// A repository with a modified file and a new one, both staged.
struct stagedRepo {
  testRepo repo;
  std::map<std::string, indexEntry> head, staged;
  stagedRepo() {
    repo.write("a.txt", "one\ntwo\n");
    repo.commitAll();
    head = repo.index();
    repo.write("a.txt", "one\ntwo\nthree\n");
    repo.write("new.txt", "fresh\n");
    repo.gitOk({"add", "-A"});
    staged = repo.index();
  }
};

TEST(PreviewSeam, EveryCommandGoesThroughTheRepositorysSeam) {
  stagedRepo r;
  testing::scopedChdir here(r.repo.dir());
  auto git = hunkle::gitRepo::open(environment(), localFiles());
  ASSERT_TRUE(git);
  recordingGit recording(git->commands());
  ASSERT_OK(hunkle::previewAll(git->through(recording)));
  EXPECT_EQ(r.repo.index(), r.head) << "the staged work was taken back";
  std::vector<std::string> scratch;
  for (const gitCall& c : recording.calls())
    if (!c.index.empty()) {
      scratch.push_back(c.command());
      EXPECT_TRUE(c.index.starts_with(git->stateDir() + "/")) << c.index;
    }
  // The take-back checks its two entries in a scratch index, saves the
  // index and writes it once; then the listing.
  EXPECT_EQ(recording.commands(),
            (std::vector<std::string>{"diff-index", "ls-files", "write-tree", "update-index", "add",
                                      "diff-index", "update-index", "diff-files", "check-attr"}));
  EXPECT_EQ(scratch, (std::vector<std::string>{"update-index", "add", "diff-index"}));
}

// A refused index write of the take-back: saving the index (everything then
// stays staged and is listed so) or returning the entries to HEAD's (the
// preview fails with git's refusal). Either way the index is as staged.
TEST(PreviewSeam, ARefusedIndexWriteLeavesEverythingStaged) {
  struct refusal {
    const char* command;
    std::string failure;
    bool fails;  // whether the preview fails with `failure`
  };
  const std::vector<refusal> cases = {
      {"write-tree", "git write-tree: error: unable to write new index file", false},
      {"update-index", "the index is locked: /elsewhere/index.lock exists", true},
  };
  for (const refusal& c : cases) {
    SCOPED_TRACE(c.command);
    stagedRepo r;
    testing::scopedChdir here(r.repo.dir());
    auto git = hunkle::gitRepo::open(environment(), localFiles());
    ASSERT_TRUE(git);
    refusingGit refusing(git->commands(), c.failure, c.command);
    const auto listed = hunkle::previewAll(git->through(refusing));
    EXPECT_EQ(r.repo.index(), r.staged);
    if (c.fails) {
      EXPECT_ERROR(listed, c.failure);
      continue;
    }
    ASSERT_OK(listed);
    EXPECT_EQ(listed->notice,
              "2 staged changes stay staged and go into the first commit: a.txt (the index could "
              "not be saved), new.txt (the index could not be saved)");
    EXPECT_NE(
        listed->json.rfind("\"file\":\"new.txt\",\"anchor\":\"2\",\"lines\":\"\",\"staged\":true"),
        std::string::npos)
        << listed->json;
  }
}

}  // namespace
}  // namespace carve::hunkletest
