// Staged work: preview takes it back out of the index and lists it where the
// work tree gives it back exactly, unstaged changes beside it or not, and
// leaves the rest staged, listed as staged and named in one note on stderr
// (none when stderr is the pipe that stdout goes to). The index it changed
// can be put back from the log of saved indexes.
#include <gtest/gtest.h>

#include <algorithm>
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

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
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

TEST(StagedWork, StagedBesideUnstagedIsTakenBackToo) {
  testRepo repo;
  commitFiles(repo);
  stageEveryKind(repo);
  repo.write("sub/s.txt", "s\nmore\n");  // unstaged
  const auto items = repo.preview();
  EXPECT_EQ(filesOf(items), (std::set<std::string>{"a.txt", "d.txt", "m.sh", "sub/s.txt"}));
  EXPECT_EQ(repo.gitOk({"status", "--porcelain"}),
            " M a.txt\n D d.txt\n M m.sh\n M sub/s.txt\n?? new.txt\n");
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

// A change the work tree does not give back exactly stays staged, listed as
// staged and named on stderr; the rest is taken back.
struct keptCase {
  const char* name;
  const char* setup;             // shell commands after the first commit
  std::string note;              // without "hunkle: "; empty for none
  std::string status;            // `git status --porcelain` afterwards
  std::set<std::string> staged;  // files listed as left staged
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
  const runResult r = repo.hunkle({"preview", "--all", "--json"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, c.note.empty() ? "" : "hunkle: " + c.note + "\n");
  auto items = parsePreview(r.out);
  ASSERT_TRUE(items.has_value()) << r.out;
  std::set<std::string> staged;
  for (const auto& i : *items)
    if (i.staged) staged.insert(i.file);
  EXPECT_EQ(staged, c.staged);
  EXPECT_EQ(repo.gitOk({"status", "--porcelain"}), c.status);

  // Adding what is left staged changes nothing, by anchor or by rows.
  const auto index = repo.index();
  for (const auto& i : *items)
    if (i.staged) {
      addAnchor(repo, i.file, i.anchor);
      addLines(repo, i.file, i.anchor + ":1");
    }
  EXPECT_EQ(repo.index(), index);

  // Read as git-carve reads it, stdout and stderr in one pipe: no note.
  repo.gitOk({"add", "a.txt"});
  const runResult joined =
      runProgram({"sh", "-c", std::string("'") + HUNKLE_BINARY + "' preview --all --json 2>&1"},
                 repo.dir(), repo.env());
  EXPECT_EQ(joined.exitCode, 0);
  EXPECT_TRUE(parsePreview(joined.out).has_value()) << joined.out;
}

const std::string oneKept = "1 staged change stays staged and goes into the first commit: ";

INSTANTIATE_TEST_SUITE_P(
    Hunkle, KeptStaged,
    ::testing::Values(
        keptCase{"SkipWorktree",
                 "echo staged >> m.sh && git add m.sh && git update-index --skip-worktree m.sh",
                 oneKept + "m.sh (skip-worktree)",
                 " M a.txt\nM  m.sh\n",
                 {"m.sh"}},
        keptCase{"AssumeUnchanged",
                 "echo staged >> m.sh && git add m.sh && git update-index --assume-unchanged "
                 "m.sh && echo other > m.sh",
                 oneKept + "m.sh (assume-unchanged)",
                 " M a.txt\nM  m.sh\n",
                 {"m.sh"}},
        keptCase{"UntrackedButStillThere",
                 "git rm -q --cached d.txt && echo d.txt > .git/info/exclude",
                 oneKept + "d.txt (file still in the work tree)",
                 " M a.txt\nD  d.txt\n",
                 {"d.txt"}},
        keptCase{"ExecutableBitUnderFileModeFalse",
                 "git config core.fileMode false && git update-index --chmod=+x m.sh",
                 oneKept + "m.sh (mode 100755 the work tree does not hold)",
                 " M a.txt\nM  m.sh\n",
                 {"m.sh"}},
        keptCase{"ExecutableBitTheWorkTreeHolds",
                 "chmod +x m.sh && git add m.sh",
                 "",
                 " M a.txt\n M m.sh\n",
                 {}},
        keptCase{"SymlinkUnderSymlinksFalse",
                 "git config core.symlinks false && printf target > link && git "
                 "update-index --add --cacheinfo 120000,$(git hash-object -w link),link",
                 oneKept + "link (a symbolic link the work tree does not hold)",
                 " M a.txt\nA  link\n",
                 {"link"}},
        keptCase{"IntermediateVersion",
                 "echo staged >> m.sh && git add m.sh && echo final >> m.sh",
                 oneKept + "m.sh (the work tree holds another version)",
                 " M a.txt\nMM m.sh\n",
                 {"m.sh"}},
        keptCase{"StagedNewFileDeletedSince",
                 "echo n > n.txt && git add n.txt && rm n.txt",
                 oneKept + "n.txt (deleted in the work tree)",
                 " M a.txt\nAD n.txt\n",
                 {"n.txt"}},
        keptCase{"IgnoredNewFile",
                 "echo i > i.txt && echo i.txt > .gitignore && git add -f i.txt && git add "
                 ".gitignore",
                 oneKept + "i.txt (git add leaves it out)",
                 " M a.txt\nA  i.txt\n?? .gitignore\n",
                 {"i.txt"}},
        keptCase{"IntentToAddIsLeftAlone",
                 "echo n > n.txt && git add -N n.txt",
                 "",
                 " M a.txt\n A n.txt\n",
                 {}},
        keptCase{"SubmoduleNotCheckedOut",
                 "mkdir lib && git update-index --add --cacheinfo 160000,$(git rev-parse HEAD),lib",
                 oneKept + "lib (submodule not checked out)",
                 " M a.txt\nA  lib\n",
                 {"lib"}},
        keptCase{"EndOfLineConversionGivesItBack",
                 "git config core.autocrlf true && printf 'w\\r\\n' > w.txt && git add w.txt",
                 "",
                 " M a.txt\n?? w.txt\n",
                 {}},
        keptCase{"CleanFilterGivesItBack",
                 "git config filter.up.clean 'tr a-z A-Z' && git config filter.up.smudge cat && "
                 "echo 'f.txt filter=up' > .git/info/attributes && echo low > f.txt && git add "
                 "f.txt",
                 "",
                 " M a.txt\n?? f.txt\n",
                 {}}),
    [](const auto& param) { return std::string(param.param.name); });

// The index as it was before a preview changed it comes back, entry for
// entry, with the command hunkle(1) gives, from the log of saved indexes.
TEST(StagedWork, TheSavedIndexPutsTheIndexBack) {
  testRepo repo;
  commitFiles(repo);
  stageEveryKind(repo);
  repo.write("link", "");
  fs::remove(repo.dir() / "link");
  fs::create_symlink("a.txt", repo.dir() / "link");
  repo.gitOk({"add", "link"});
  repo.gitOk({"update-index", "--add", "--cacheinfo",
              "160000," + trimmed(repo.gitOk({"rev-parse", "HEAD"})) + ",lib"});
  const std::string before = repo.gitOk({"ls-files", "-s"});
  const auto items = repo.preview();
  ASSERT_NE(repo.gitOk({"ls-files", "-s"}), before);
  const auto log = repo.read(".git/hunkle/saved-indexes");
  ASSERT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  const std::string tree = log.substr(0, log.find(' '));
  EXPECT_EQ(log.size(), tree.size() + 1 + std::string("2027-01-02T19:41:46Z\n").size()) << log;
  repo.gitOk({"read-tree", tree});
  EXPECT_EQ(repo.gitOk({"ls-files", "-s"}), before);
}

TEST(StagedWork, TheLogKeepsTheLastFiftyIndexes) {
  testRepo repo;
  commitFiles(repo);
  std::string old;
  for (int i = 0; i < 60; ++i) old += std::string(40, 'a') + " 2027-01-01T00:00:00Z\n";
  repo.write(".git/hunkle/saved-indexes", old);
  repo.write("a.txt", "changed\n");
  repo.gitOk({"add", "a.txt"});
  repo.preview();
  const auto log = repo.read(".git/hunkle/saved-indexes");
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 50);
  EXPECT_EQ(log.substr(0, 41), std::string(40, 'a') + " ");
  const std::string last = log.substr(log.rfind('\n', log.size() - 2) + 1);
  EXPECT_NE(last.substr(0, 40), std::string(40, 'a'));
  // Nothing staged, nothing changed: nothing is logged.
  repo.preview();
  EXPECT_EQ(repo.read(".git/hunkle/saved-indexes"), log);
}

TEST(StagedWork, UnmergedPathsChangeNothing) {
  testRepo repo;
  commitFiles(repo);
  repo.write("a.txt", "staged\n");
  repo.gitOk({"add", "a.txt"});
  const std::string blob = trimmed(repo.gitOk({"hash-object", "-w", "--", "a.txt"}));
  repo.gitOk({"update-index", "--index-info"}, "0 " + std::string(40, '0') + "\tm.sh\n100644 " +
                                                   blob + " 2\tm.sh\n100644 " + blob +
                                                   " 3\tm.sh\n");
  const std::string before = repo.gitOk({"ls-files", "-s"});
  const runResult r = repo.hunkle({"preview", "--all", "--json"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "hunkle: unmerged paths present\n");
  EXPECT_EQ(repo.gitOk({"ls-files", "-s"}), before);

  // Below, outside the conflict, the index cannot be saved: all stays staged.
  repo.write("sub/s.txt", "staged\n");
  repo.gitOk({"add", "sub/s.txt"});
  const std::string staged = repo.gitOk({"ls-files", "-s"});
  const runResult below = repo.hunkle({"preview", "--all", "--json"}, "sub");
  EXPECT_EQ(below.exitCode, 0);
  EXPECT_EQ(below.err,
            "hunkle: 1 staged change stays staged and goes into the first commit: "
            "sub/s.txt (the index could not be saved)\n");
  EXPECT_EQ(repo.gitOk({"ls-files", "-s"}), staged);
}

}  // namespace
}  // namespace carve::hunkletest
