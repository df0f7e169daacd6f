// Work that is all staged: preview takes it back out of the index and lists
// it, only when nothing in its scope is unstaged, and leaves staged what the
// work tree may not hold, with one note on stderr (none when stderr is the
// pipe that stdout goes to).
#include <gtest/gtest.h>

#include <set>

#include "hunkle/hunkle_harness.h"

namespace carve::hunkletest {
namespace {

// A first commit of a.txt, d.txt, m.sh and sub/s.txt.
void commitFiles(const testRepo& repo) {
  repo.write("a.txt", "one\ntwo\n");
  repo.write("d.txt", "gone\n");
  repo.write("m.sh", "echo\n");
  repo.write("sub/s.txt", "s\n");
  repo.commitAll();
}

// A modified, a new, a deleted file and a mode change, all staged.
void stageEveryKind(const testRepo& repo) {
  repo.write("a.txt", "one\ntwo\nthree\n");
  repo.write("new.txt", "fresh\n");
  fs::remove(repo.dir() / "d.txt");
  fs::permissions(repo.dir() / "m.sh", fs::perms::owner_exec, fs::perm_options::add);
  repo.gitOk({"add", "-A"});
}

std::set<std::string> filesOf(const std::vector<previewItem>& items) {
  std::set<std::string> out;
  for (const auto& i : items) out.insert(i.file);
  return out;
}

TEST(StagedWork, AllStagedIsTakenBackAndListed) {
  testRepo repo;
  commitFiles(repo);
  const auto head = repo.index();
  stageEveryKind(repo);
  const worktreeSnapshot before = repo.snapshot();

  const auto items = repo.preview();
  EXPECT_EQ(filesOf(items), (std::set<std::string>{"a.txt", "d.txt", "m.sh"}));
  EXPECT_EQ(repo.index(), head) << "every entry is HEAD's again";
  EXPECT_EQ(repo.gitOk({"status", "--porcelain"}), " M a.txt\n D d.txt\n M m.sh\n?? new.txt\n");
  EXPECT_EQ(repo.snapshot(), before);

  // What was listed stages back exactly as it was.
  for (const auto& i : items) addAnchor(repo, i.file, i.anchor);
  repo.gitOk({"add", "--", "new.txt"});
  repo.git({"update-index", "-q", "--refresh"});
  EXPECT_EQ(repo.gitOk({"diff-files", "--name-only"}), "");
}

TEST(StagedWork, AnyUnstagedChangeLeavesTheIndexAsItIs) {
  testRepo repo;
  commitFiles(repo);
  stageEveryKind(repo);
  repo.write("sub/s.txt", "s\nmore\n");  // unstaged
  const auto staged = repo.index();
  const auto items = repo.preview();
  EXPECT_EQ(filesOf(items), std::set<std::string>{"sub/s.txt"});
  EXPECT_EQ(repo.index(), staged);
}

TEST(StagedWork, OnlyTheCurrentDirectoryAndBelowIsTakenBack) {
  testRepo repo;
  commitFiles(repo);
  repo.write("a.txt", "changed\n");
  repo.write("sub/s.txt", "changed\n");
  repo.write("sub/t.txt", "new\n");
  repo.gitOk({"add", "-A"});
  const auto items = repo.preview("sub");
  EXPECT_EQ(filesOf(items), std::set<std::string>{"s.txt"});
  EXPECT_EQ(repo.gitOk({"status", "--porcelain"}), "M  a.txt\n M sub/s.txt\n?? sub/t.txt\n");
}

TEST(StagedWork, WithNoCommitYetStagedFilesBecomeUntracked) {
  testRepo repo;
  repo.write("a.txt", "a\n");
  repo.write("dir/b.txt", "b\n");
  repo.gitOk({"add", "-A"});
  EXPECT_TRUE(repo.preview().empty());
  EXPECT_TRUE(repo.index().empty());
  EXPECT_EQ(repo.gitOk({"status", "--porcelain", "-uall"}), "?? a.txt\n?? dir/b.txt\n");
}

// A change the work tree may not hold stays staged, named on stderr.
struct keptCase {
  const char* name;
  const char* setup;  // shell commands after the first commit
  std::string note;
  std::string status;  // `git status --porcelain` afterwards
};

void PrintTo(const keptCase& c, std::ostream* os) {
  *os << c.name;
}

class KeptStaged : public ::testing::TestWithParam<keptCase> {};

TEST_P(KeptStaged, StaysStagedWithOneNote) {
  const keptCase& c = GetParam();
  testRepo repo;
  commitFiles(repo);
  testing::shell(repo.dir(), std::string(c.setup) + " && echo x >> a.txt && git add a.txt");
  const auto staged = repo.index();
  const runResult r = repo.hunkle({"preview", "--all", "--json"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "hunkle: " + c.note + "\n");
  auto items = parsePreview(r.out);
  ASSERT_TRUE(items.has_value()) << r.out;
  EXPECT_EQ(filesOf(*items), std::set<std::string>{"a.txt"});
  EXPECT_EQ(repo.gitOk({"status", "--porcelain"}), c.status);

  // Read as git-carve reads it, stdout and stderr in one pipe: no note.
  repo.gitOk({"add", "a.txt"});
  const runResult joined =
      runProgram({"sh", "-c", std::string("'") + HUNKLE_BINARY + "' preview --all --json 2>&1"},
                 repo.dir(), repo.env());
  EXPECT_EQ(joined.exitCode, 0);
  EXPECT_TRUE(parsePreview(joined.out).has_value()) << joined.out;
}

INSTANTIATE_TEST_SUITE_P(
    Hunkle, KeptStaged,
    ::testing::Values(
        keptCase{"SkipWorktree",
                 "echo staged >> m.sh && git add m.sh && git update-index --skip-worktree m.sh",
                 "1 staged change stays staged, as the work tree may not hold it: m.sh "
                 "(skip-worktree)",
                 " M a.txt\nM  m.sh\n"},
        keptCase{"AssumeUnchanged",
                 "echo staged >> m.sh && git add m.sh && git update-index --assume-unchanged "
                 "m.sh && echo other > m.sh",
                 "1 staged change stays staged, as the work tree may not hold it: m.sh "
                 "(assume-unchanged)",
                 " M a.txt\nM  m.sh\n"},
        keptCase{"UntrackedButStillThere",
                 "git rm -q --cached d.txt && echo d.txt > .git/info/exclude",
                 "1 staged change stays staged, as the work tree may not hold it: d.txt (file "
                 "still in the work tree)",
                 " M a.txt\nD  d.txt\n"}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace carve::hunkletest
