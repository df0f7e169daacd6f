// `hunkle restore`: after a run, the staging from before it comes back for
// every path the run did not commit, and a path staged again since the run
// is named and left alone.
#include <gtest/gtest.h>

#include "hunkle_harness.h"

namespace carve::hunkletest {
namespace {

std::string restoreSays(const testRepo& repo) {
  const runResult r = repo.hunkle({"restore"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  return r.out;
}

// a.txt and n.txt staged (both taken back by a run), b.txt and c.txt
// changed but not staged.
struct runRepo {
  testRepo repo;
  std::map<std::string, indexEntry> head, staged;
  std::vector<previewItem> items;
  runRepo() {
    repo.write("a.txt", "one\ntwo\n");
    repo.write("b.txt", "b\n");
    repo.write("c.txt", "c\n");
    repo.commitAll();
    head = repo.index();
    repo.write("a.txt", "one\ntwo\nthree\n");
    repo.write("n.txt", "new\n");
    repo.gitOk({"add", "a.txt", "n.txt"});
    repo.write("b.txt", "b\nmore\n");
    repo.write("c.txt", "c\nmore\n");
    staged = repo.index();
    items = repo.preview();
  }
  void add(const std::string& file) { addAnchor(repo, file, itemsOf(items, file).at(0).anchor); }
};

TEST(HunkleRestore, StagesAgainWhatARunTookBackAndLeftOut) {
  runRepo r;
  r.add("b.txt");
  r.add("a.txt");
  r.repo.commit("b and a");
  // The plan left n.txt out: it is untracked now, its staging gone.
  EXPECT_EQ(r.repo.gitOk({"status", "--porcelain"}), " M c.txt\n?? n.txt\n");
  EXPECT_EQ(restoreSays(r.repo), "hunkle: put back the staging of n.txt\n");
  EXPECT_EQ(r.repo.gitOk({"status", "--porcelain"}), " M c.txt\nA  n.txt\n");
  EXPECT_EQ(restoreSays(r.repo), "hunkle: nothing to put back: the index is as the run left it\n");
}

TEST(HunkleRestore, AfterARunThatFailedTheIndexIsAsBeforeItForWhatItDidNotCommit) {
  runRepo r;
  r.add("b.txt");
  r.repo.commit("b");
  r.add("c.txt");  // staged for a second commit that then failed
  auto expected = r.staged;
  expected["b.txt"] = r.repo.index().at("b.txt");  // committed
  EXPECT_EQ(restoreSays(r.repo), "hunkle: put back the staging of a.txt, c.txt and n.txt\n");
  EXPECT_EQ(r.repo.index(), expected);
}

TEST(HunkleRestore, APathStagedAgainSinceTheRunIsLeftAlone) {
  runRepo r;
  r.add("b.txt");
  r.repo.write("a.txt", "mine\n");
  r.repo.gitOk({"add", "a.txt"});
  const auto mine = r.repo.index().at("a.txt");
  EXPECT_EQ(restoreSays(r.repo),
            "hunkle: put back the staging of b.txt and n.txt\n"
            "hunkle: left alone, staged again since the run: a.txt\n");
  EXPECT_EQ(r.repo.index().at("a.txt"), mine);
  EXPECT_EQ(r.repo.index().at("b.txt"), r.head.at("b.txt"));
  EXPECT_EQ(r.repo.index().at("n.txt"), r.staged.at("n.txt"));
}

TEST(HunkleRestore, NamesAVersionLeftStagedThatNoCommitHolds) {
  testRepo repo;
  repo.write("a.txt", "one\ntwo\nthree\n");
  repo.commitAll();
  repo.write("a.txt", "one\ntwo-staged\nthree\n");
  repo.gitOk({"add", "a.txt"});
  repo.write("a.txt", "one\ntwo-final\nthree\n");
  const auto items = repo.preview();
  ASSERT_EQ(items.size(), 2u);
  ASSERT_TRUE(items[0].staged);
  addAnchor(repo, "a.txt", items[1].anchor);  // the later change, in the first commit
  repo.commit("final");
  const std::string said = restoreSays(repo);
  const std::string head =
      "hunkle: the version of a.txt staged before the run is in no commit: git show ";
  ASSERT_TRUE(said.starts_with(head)) << said;
  const std::string tree = said.substr(head.size(), 40);
  EXPECT_EQ(said, head + tree + ":a.txt prints it\n");
  EXPECT_EQ(repo.gitOk({"show", tree + ":a.txt"}), "one\ntwo-staged\nthree\n");
  EXPECT_EQ(repo.gitOk({"status", "--porcelain"}), "");
}

TEST(HunkleRestore, NothingToPutBackWithoutARunThatBeganWithStagedWork) {
  testRepo repo;
  repo.write("a.txt", "a\n");
  repo.commitAll();
  EXPECT_EQ(restoreSays(repo), "hunkle: nothing to put back: no run is recorded\n");
  repo.write("a.txt", "b\n");
  addAnchor(repo, "a.txt", repo.preview().at(0).anchor);
  EXPECT_EQ(restoreSays(repo),
            "hunkle: nothing to put back: the last run began with nothing staged\n");
  EXPECT_EQ(repo.gitOk({"status", "--porcelain"}), "M  a.txt\n");
}

}  // namespace
}  // namespace carve::hunkletest
