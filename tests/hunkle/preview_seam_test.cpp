// The preview and the add reach git only through the repository's command
// seam: every git process either starts is one the seam recorded, as a
// logging `git` first on PATH counts them; the preview writes no index and
// runs nothing on a scratch one, and a refused write leaves the staged work
// staged.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "fake_git_harness.h"
#include "git_shim_harness.h"
#include "hunkle/git/git_repo.h"
#include "hunkle/listing/preview.h"
#include "hunkle/staging/add.h"
#include "hunkle_harness.h"
#include "in_process_harness.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "support/test_support.h"

namespace carve::hunkletest {
namespace {

// A repository with a modified file and a new one, both staged, and an
// unstaged change of b.txt.
struct stagedRepo {
  testRepo repo;
  std::map<std::string, indexEntry> head, staged;
  stagedRepo() {
    repo.write("a.txt", "one\ntwo\n");
    repo.write("b.txt", "b\n");
    repo.commitAll();
    head = repo.index();
    repo.write("a.txt", "one\ntwo\nthree\n");
    repo.write("new.txt", "fresh\n");
    repo.gitOk({"add", "-A"});
    repo.write("b.txt", "b\nmore\n");
    staged = repo.index();
  }
};

// The name the preview in `json` gives `file`'s first object.
std::string nameOf(const std::string& json, const std::string& file) {
  const auto items = parsePreview(json);
  if (!items) return "";
  for (const previewItem& i : *items)
    if (i.file == file) return i.anchor;
  return "";
}

TEST(PreviewSeam, TheListingOnlyReadsThroughTheSeam) {
  stagedRepo r;
  testing::scopedChdir here(r.repo.dir());
  auto git = hunkle::gitRepo::open(environment(), localFiles());
  ASSERT_TRUE(git);
  recordingGit recording(git->commands());
  const std::string before = r.repo.read(".git/index");
  ASSERT_OK(hunkle::previewAll(git->through(recording)));
  EXPECT_EQ(r.repo.read(".git/index"), before) << "the listing wrote the index";
  std::vector<std::string> scratch;
  for (const gitCall& c : recording.calls()) {
    EXPECT_FALSE(c.locked) << "an index write: " << c.command();
    if (!c.index.empty()) {
      scratch.push_back(c.command());
      EXPECT_TRUE(c.index.starts_with(git->stateDir() + "/")) << c.index;
    }
  }
  // What is staged, and where; whether new files are hidden; the listing of
  // everything against HEAD, with the setting that decides a mode, and git's
  // verdict on the staged new file (not ignored, its blob); then the new
  // files and the attributes of the text files and the new files. Nothing
  // stays staged, so no path is listed from the index.
  EXPECT_EQ(recording.commands(),
            (std::vector<std::string>{"diff-index", "rev-parse", "ls-files", "config", "diff-index",
                                      "config", "ls-files", "hash-object", "ls-files", "check-attr",
                                      "check-attr"}));
  EXPECT_TRUE(scratch.empty());
}

// Every git process that a preview and the run's first add (which takes the
// staged work back) start, counted by a `git` on PATH that logs and hands
// on to the real one, is a command the seam recorded: none starts beside it.
TEST(PreviewSeam, EveryGitProcessIsOneTheSeamRecorded) {
  stagedRepo r;
  const countingGitShim shim;
  testing::scopedChdir here(r.repo.dir());
  auto git = hunkle::gitRepo::open(environment(), localFiles());
  ASSERT_TRUE(git);
  const std::size_t atOpen = shim.runs();

  recordingGit listing(git->commands());
  auto preview = hunkle::previewAll(git->through(listing));
  ASSERT_OK(preview);
  EXPECT_EQ(shim.runs() - atOpen, listing.calls().size());

  recordingGit adding(git->commands());
  ASSERT_OK(hunkle::stageChange(git->through(adding), {"b.txt", hunkle::addRequest::by::anchor,
                                                       nameOf(preview->json, "b.txt")}));
  EXPECT_EQ(shim.runs() - atOpen, listing.calls().size() + adding.calls().size());
  EXPECT_EQ(adding.commands(),
            (std::vector<std::string>{"rev-parse", "ls-files", "write-tree", "apply", "apply"}));
  auto expected = r.head;
  expected["b.txt"] = r.repo.index().at("b.txt");
  EXPECT_EQ(r.repo.index(), expected) << "the work was taken back, b.txt staged";
}

// A refused command of the first add: saving the index (the add refuses)
// or writing the take-back (the add fails with git's refusal). Either way
// the index is as staged.
TEST(PreviewSeam, ARefusedCommandOfTheFirstAddLeavesEverythingStaged) {
  struct addRefusal {
    const char* command;
    carve::error failure;
    std::string error;
  };
  const addRefusal cases[] = {
      {"write-tree", hunkle::gitFailure({"write-tree"}, "error: invalid object"),
       "cannot stage b.txt: the index could not be saved: git write-tree: error: invalid object"},
      {"apply", hunkle::indexLockedError("/elsewhere/index.lock"),
       "the index is locked: /elsewhere/index.lock exists"},
  };
  for (const addRefusal& c : cases) {
    SCOPED_TRACE(c.command);
    stagedRepo r;
    testing::scopedChdir here(r.repo.dir());
    auto git = hunkle::gitRepo::open(environment(), localFiles());
    ASSERT_TRUE(git);
    auto listed = hunkle::previewAll(*git);
    ASSERT_OK(listed);
    refusingGit refusing(git->commands(), c.failure, c.command);
    EXPECT_ERROR(
        hunkle::stageChange(git->through(refusing), {"b.txt", hunkle::addRequest::by::anchor,
                                                     nameOf(listed->json, "b.txt")}),
        c.error);
    EXPECT_EQ(r.repo.index(), r.staged);
  }
}

}  // namespace
}  // namespace carve::hunkletest
