// Staged work: the preview writes nothing and lists it as the run will carve
// it, against HEAD where the work tree gives it back exactly, unstaged
// changes beside it or not; the rest it lists as left staged, named in one
// note on stderr (none when stderr is the pipe that stdout goes to). The
// first add of the run saves the index and takes the work back, and only
// while HEAD and the staged entries are as the preview saw them.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "fake_git_harness.h"
#include "hunkle/git/git_repo.h"
#include "hunkle/staging/add.h"
#include "hunkle_harness.h"
#include "in_process_harness.h"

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

std::set<std::string> wasStagedOf(const std::vector<previewItem>& items) {
  std::set<std::string> out;
  for (const auto& i : items)
    if (i.wasStaged) out.insert(i.file);
  return out;
}

// The index file's bytes and HEAD: what a listing must leave alone.
std::pair<std::string, std::string> indexAndHead(const testRepo& repo) {
  return {repo.read(".git/index"), repo.gitOk({"rev-parse", "HEAD"})};
}

TEST(StagedWork, TheListingWritesNothingAndTheFirstAddTakesTheWorkBack) {
  testRepo repo;
  commitFiles(repo);
  const auto head = repo.index();
  stageEveryKind(repo);
  const auto staged = repo.index();
  const worktreeSnapshot before = repo.snapshot();
  const auto untouched = indexAndHead(repo);

  const auto items = repo.preview();
  EXPECT_EQ(indexAndHead(repo), untouched) << "the listing wrote the index or HEAD";
  EXPECT_EQ(filesOf(items), (std::set<std::string>{"a.txt", "d.txt", "m.sh", "new.txt"}));
  EXPECT_EQ(wasStagedOf(items), filesOf(items));
  const auto created = std::find_if(items.begin(), items.end(),
                                    [](const previewItem& i) { return i.file == "new.txt"; });
  ASSERT_NE(created, items.end());
  EXPECT_TRUE(created->newFile);
  EXPECT_EQ(created->diff, "new file mode 100644\n+fresh\n");

  // The first add takes everything back, then stages its own change.
  addAnchor(repo, "m.sh", itemsOf(items, "m.sh")[0].anchor);
  auto expected = head;
  expected["m.sh"] = staged.at("m.sh");
  EXPECT_EQ(repo.index(), expected);
  const auto log = repo.read(".git/hunkle/saved-indexes");
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;

  // What was listed stages back exactly as it was.
  for (const auto& i : items) addAnchor(repo, i.file, i.anchor);
  EXPECT_EQ(repo.index(), staged);
  EXPECT_EQ(repo.snapshot(), before);
}

TEST(StagedWork, StagedBesideUnstagedIsListedAndTakenBackToo) {
  testRepo repo;
  commitFiles(repo);
  stageEveryKind(repo);
  repo.write("sub/s.txt", "s\nmore\n");  // unstaged
  const auto items = repo.preview();
  EXPECT_EQ(filesOf(items),
            (std::set<std::string>{"a.txt", "d.txt", "m.sh", "new.txt", "sub/s.txt"}));
  EXPECT_EQ(wasStagedOf(items), (std::set<std::string>{"a.txt", "d.txt", "m.sh", "new.txt"}));
  addAnchor(repo, "sub/s.txt", itemsOf(items, "sub/s.txt")[0].anchor);
  EXPECT_EQ(repo.gitOk({"status", "--porcelain"}),
            " M a.txt\n D d.txt\n M m.sh\nM  sub/s.txt\n?? new.txt\n");
}

TEST(StagedWork, StagedWorkOutsideTheCurrentDirectoryIsNamedAndNeverTouched) {
  testRepo repo;
  commitFiles(repo);
  repo.write("a.txt", "changed\n");
  repo.write("sub/s.txt", "changed\n");
  repo.write("sub/t.txt", "new\n");
  repo.gitOk({"add", "-A"});
  const auto untouched = indexAndHead(repo);
  const auto items = repo.preview("sub");
  EXPECT_EQ(indexAndHead(repo), untouched);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].file, "s.txt");
  EXPECT_EQ(items[1].file, "t.txt");
  EXPECT_TRUE(items[0].wasStaged && items[1].wasStaged && items[1].newFile);
  EXPECT_EQ(items[2].file, "../a.txt");
  EXPECT_TRUE(items[2].outside && items[2].staged);
  EXPECT_EQ(items[2].anchor, "");
  addAnchor(repo, "s.txt", items[0].anchor, "sub");
  EXPECT_EQ(repo.gitOk({"status", "--porcelain"}), "M  a.txt\nM  sub/s.txt\n?? sub/t.txt\n");
}

TEST(StagedWork, WithNoCommitYetStagedFilesAreListedAsNewFiles) {
  testRepo repo;
  repo.write("a.txt", "a\n");
  repo.write("dir/b.txt", "b\n");
  repo.gitOk({"add", "-A"});
  const auto staged = repo.index();
  const auto items = repo.preview();
  EXPECT_EQ(repo.index(), staged);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_TRUE(items[0].newFile && items[0].wasStaged && items[1].newFile && items[1].wasStaged);
  addAnchor(repo, "dir/b.txt", items[1].anchor);
  EXPECT_EQ(repo.gitOk({"status", "--porcelain", "-uall"}), "A  dir/b.txt\n?? a.txt\n");
}

// A change the work tree does not give back exactly stays staged, listed as
// staged and named on stderr; the rest is taken back by the first add.
struct leftStagedCase {
  const char* name;
  const char* setup;             // shell commands after the first commit
  std::string note;              // without "hunkle: "; empty for none
  std::string status;            // `git status --porcelain` once a.txt's hunk was added
  std::set<std::string> staged;  // files listed as left staged
};

void PrintTo(const leftStagedCase& c, std::ostream* os) {
  *os << c.name;
}

class LeftStaged : public ::testing::TestWithParam<leftStagedCase> {};

TEST_P(LeftStaged, StaysStagedWithOneNote) {
  const leftStagedCase& c = GetParam();
  testRepo repo;
  commitFiles(repo);
  testing::shell(repo.dir(), std::string(c.setup) + " && echo x >> a.txt && git add a.txt");
  const std::string status = repo.gitOk({"status", "--porcelain"});
  const runResult r = repo.hunkle({"preview", "--all", "--json"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, c.note.empty() ? "" : "hunkle: " + c.note + "\n");
  auto items = parsePreview(r.out);
  ASSERT_TRUE(items.has_value()) << r.out;
  std::set<std::string> staged;
  for (const auto& i : *items)
    if (i.staged) staged.insert(i.file);
  EXPECT_EQ(staged, c.staged);
  EXPECT_EQ(repo.gitOk({"status", "--porcelain"}), status) << "the listing changed the index";

  // The first add takes back what comes back exactly; what is left staged
  // stays, and adding it changes nothing, by anchor or by rows.
  addAnchor(repo, "a.txt", unstagedOf(*items, "a.txt").at(0).anchor);
  EXPECT_EQ(repo.gitOk({"status", "--porcelain"}), c.status);
  const auto index = repo.index();
  for (const auto& i : *items)
    if (i.staged) {
      addAnchor(repo, i.file, i.anchor);
      addLines(repo, i.file, i.anchor + ":1");
    }
  EXPECT_EQ(repo.index(), index);

  // Read as git-carve reads it, stdout and stderr in one pipe: no note.
  const runResult joined =
      runProgram({"sh", "-c", std::string("'") + HUNKLE_BINARY + "' preview --all --json 2>&1"},
                 repo.dir(), repo.env());
  EXPECT_EQ(joined.exitCode, 0);
  EXPECT_TRUE(parsePreview(joined.out).has_value()) << joined.out;
}

const std::string oneLeft = "1 staged change stays staged and goes into the first commit: ";

INSTANTIATE_TEST_SUITE_P(
    Hunkle, LeftStaged,
    ::testing::Values(
        leftStagedCase{
            "SkipWorktree",
            "echo staged >> m.sh && git add m.sh && git update-index --skip-worktree m.sh",
            oneLeft + "m.sh (skip-worktree)",
            "M  a.txt\nM  m.sh\n",
            {"m.sh"}},
        leftStagedCase{"AssumeUnchanged",
                       "echo staged >> m.sh && git add m.sh && git update-index --assume-unchanged "
                       "m.sh && echo other > m.sh",
                       oneLeft + "m.sh (assume-unchanged)",
                       "M  a.txt\nM  m.sh\n",
                       {"m.sh"}},
        leftStagedCase{"UntrackedButStillThere",
                       "git rm -q --cached d.txt && echo d.txt > .git/info/exclude",
                       oneLeft + "d.txt (file still in the work tree)",
                       "M  a.txt\nD  d.txt\n",
                       {"d.txt"}},
        leftStagedCase{"ExecutableBitUnderFileModeFalse",
                       "git config core.fileMode false && git update-index --chmod=+x m.sh",
                       oneLeft + "m.sh (mode 100755 the work tree does not hold)",
                       "M  a.txt\nM  m.sh\n",
                       {"m.sh"}},
        leftStagedCase{"ExecutableBitTheWorkTreeHolds",
                       "chmod +x m.sh && git add m.sh",
                       "",
                       "M  a.txt\n M m.sh\n",
                       {}},
        leftStagedCase{"SymlinkUnderSymlinksFalse",
                       "git config core.symlinks false && printf target > link && git "
                       "update-index --add --cacheinfo 120000,$(git hash-object -w link),link",
                       oneLeft + "link (a symbolic link the work tree does not hold)",
                       "M  a.txt\nA  link\n",
                       {"link"}},
        leftStagedCase{"IntermediateVersion",
                       "echo staged >> m.sh && git add m.sh && echo final >> m.sh",
                       oneLeft + "m.sh (the work tree holds another version)",
                       "M  a.txt\nMM m.sh\n",
                       {"m.sh"}},
        leftStagedCase{"StagedNewFileDeletedSince",
                       "echo n > n.txt && git add n.txt && rm n.txt",
                       oneLeft + "n.txt (deleted in the work tree)",
                       "M  a.txt\nAD n.txt\n",
                       {"n.txt"}},
        leftStagedCase{"IgnoredNewFile",
                       "echo i > i.txt && echo i.txt > .gitignore && git add -f i.txt && git add "
                       ".gitignore",
                       oneLeft + "i.txt (git add leaves it out)",
                       "M  a.txt\nA  i.txt\n?? .gitignore\n",
                       {"i.txt"}},
        leftStagedCase{"NewFileWhereUntrackedFilesAreHidden",
                       "git config status.showUntrackedFiles no && echo n > n.txt && git add n.txt",
                       oneLeft + "n.txt (untracked files are hidden in this repository)",
                       "M  a.txt\nA  n.txt\n",
                       {"n.txt"}},
        leftStagedCase{"NewFileNamedWithABlankAtItsEnd",
                       "echo n > 'n.txt ' && git add 'n.txt '",
                       oneLeft + "n.txt  (its name begins or ends with white space)",
                       "M  a.txt\nA  \"n.txt \"\n",
                       {"n.txt "}},
        leftStagedCase{"IntentToAddIsLeftAlone",
                       "echo n > n.txt && git add -N n.txt",
                       "",
                       "M  a.txt\n A n.txt\n",
                       {}},
        leftStagedCase{
            "SubmoduleCommit",
            "mkdir lib && git update-index --add --cacheinfo 160000,$(git rev-parse HEAD),lib",
            oneLeft + "lib (a submodule)",
            "M  a.txt\nA  lib\n",
            {"lib"}},
        leftStagedCase{
            "SubmoduleAddedWithItsGitmodules",
            "git init -q lib2 && git -C lib2 -c user.name=t -c user.email=t@t commit -q "
            "--allow-empty -m one && printf '[submodule \"lib2\"]\\n\\tpath = lib2\\n' > "
            ".gitmodules && git -c advice.addEmbeddedRepo=false add lib2 .gitmodules",
            "2 staged changes stay staged and go into the first commit: .gitmodules (it "
            "describes a staged submodule), lib2 (a submodule)",
            "A  .gitmodules\nM  a.txt\nA  lib2\n",
            {".gitmodules", "lib2"}},
        leftStagedCase{"EndOfLineConversionGivesItBack",
                       "git config core.autocrlf true && printf 'w\\r\\n' > w.txt && git add w.txt",
                       "",
                       "M  a.txt\n?? w.txt\n",
                       {}},
        leftStagedCase{
            "CleanFilterGivesItBack",
            "git config filter.up.clean 'tr a-z A-Z' && git config filter.up.smudge cat && "
            "echo 'f.txt filter=up' > .git/info/attributes && echo low > f.txt && git add "
            "f.txt",
            "",
            "M  a.txt\n?? f.txt\n",
            {}}),
    [](const auto& param) { return std::string(param.param.name); });

// The index as it was before the run comes back, entry for entry, with the
// command hunkle(1) gives, from the log of saved indexes its first add wrote.
TEST(StagedWork, TheSavedIndexPutsTheIndexBack) {
  testRepo repo;
  commitFiles(repo);
  stageEveryKind(repo);
  fs::create_symlink("a.txt", repo.dir() / "link");
  repo.gitOk({"add", "link"});
  const std::string head = trimmed(repo.gitOk({"rev-parse", "HEAD"}));
  repo.gitOk({"update-index", "--add", "--cacheinfo", "160000," + head + ",lib"});
  const std::string before = repo.gitOk({"ls-files", "-s"});
  const auto items = repo.preview();
  EXPECT_FALSE(fs::exists(repo.dir() / ".git/hunkle/saved-indexes")) << "a listing saves nothing";
  addAnchor(repo, "a.txt", itemsOf(items, "a.txt").at(0).anchor);
  ASSERT_NE(repo.gitOk({"ls-files", "-s"}), before);
  const auto log = repo.read(".git/hunkle/saved-indexes");
  ASSERT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  const std::string tree = log.substr(0, log.find(' '));
  EXPECT_EQ(log.substr(log.size() - head.size() - 2), " " + head + "\n") << log;
  EXPECT_EQ(log.size(),
            tree.size() + std::string(" 2027-01-02T19:41:46Z ").size() + head.size() + 1)
      << log;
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
  repo.write("m.sh", "other\n");
  addAnchor(repo, "m.sh", itemsOf(repo.preview(), "m.sh").at(0).anchor);
  const auto log = repo.read(".git/hunkle/saved-indexes");
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 50);
  EXPECT_EQ(log.substr(0, 41), std::string(40, 'a') + " ");
  const std::string last = log.substr(log.rfind('\n', log.size() - 2) + 1);
  EXPECT_NE(last.substr(0, 40), std::string(40, 'a'));
  // A run that begins with nothing staged saves nothing.
  repo.gitOk({"commit", "-q", "-m", "c"});
  repo.write("m.sh", "again\n");
  addAnchor(repo, "m.sh", itemsOf(repo.preview(), "m.sh").at(0).anchor);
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

// The first add changes nothing when HEAD or a staged entry is no longer what
// the preview saw, and names what moved; the work the run itself staged
// elsewhere since does not count.
TEST(StagedWork, TheFirstAddRefusesWhenWhatWasStagedMoved) {
  struct movedCase {
    const char* name;
    const char* between;  // shell commands between the preview and the add
    std::string error;    // empty: the add goes on
  };
  const movedCase cases[] = {
      {"the run's own add of a new file", "echo u > u.txt && git add u.txt", ""},
      {"a staged entry changed", "echo more >> a.txt && git add a.txt",
       "hunkle: cannot stage m.sh: what was staged changed since the changes were listed (a.txt); "
       "run git carve again"},
      {"a staged entry unstaged", "git reset -q -- a.txt",
       "hunkle: cannot stage m.sh: what was staged changed since the changes were listed (a.txt); "
       "run git carve again"},
      {"HEAD moved without the staged work",
       "git update-ref HEAD $(git commit-tree 'HEAD^{tree}' -p HEAD -m other)",
       "hunkle: cannot stage m.sh: HEAD moved since the changes were listed (from HEAD1 to HEAD2); "
       "run git carve again"},
      {"a commit took the staged work as it was", "git commit -q -m took", ""},
  };
  for (const movedCase& c : cases) {
    SCOPED_TRACE(c.name);
    testRepo repo;
    commitFiles(repo);
    repo.write("a.txt", "one\ntwo\nthree\n");
    repo.gitOk({"add", "a.txt"});
    repo.write("m.sh", "other\n");
    const auto items = repo.preview();
    const std::string head1 = trimmed(repo.gitOk({"rev-parse", "HEAD"})).substr(0, 12);
    testing::shell(repo.dir(), c.between);
    const std::string head2 = trimmed(repo.gitOk({"rev-parse", "HEAD"})).substr(0, 12);
    const std::string anchor = itemsOf(items, "m.sh").at(0).anchor;
    if (c.error.empty()) {
      addAnchor(repo, "m.sh", anchor);
      continue;
    }
    std::string error = c.error;
    if (auto at = error.find("HEAD1"); at != std::string::npos) error.replace(at, 5, head1);
    if (auto at = error.find("HEAD2"); at != std::string::npos) error.replace(at, 5, head2);
    EXPECT_EQ(expectRefused(repo, {"add", "m.sh", "--anchor", anchor}), error);
  }
}

// A foreign write to a staged entry landing between the first add's check
// and its write of the take-back survives it: git refuses the write.
TEST(StagedWork, AForeignWriteJustBeforeTheTakeBackSurvivesIt) {
  testRepo repo;
  commitFiles(repo);
  repo.write("a.txt", "one\ntwo\nthree\n");
  repo.gitOk({"add", "a.txt"});
  repo.write("m.sh", "other\n");
  const auto items = repo.preview();
  const std::string foreign = trimmed(repo.gitOk({"hash-object", "-w", "--stdin"}, "foreign\n"));
  testing::scopedChdir here(repo.dir());
  auto git = hunkle::gitRepo::open(environment(), localFiles());
  ASSERT_TRUE(git);
  recordingGit racing(git->commands(), [&] {
    repo.gitOk({"update-index", "--cacheinfo", "100644," + foreign + ",a.txt"});
  });
  const auto done = hunkle::stageChange(
      git->through(racing),
      {"m.sh", hunkle::addRequest::by::anchor, itemsOf(items, "m.sh").at(0).anchor});
  EXPECT_ERROR(done,
               "cannot stage m.sh: what was staged changed since the changes were listed (a.txt); "
               "run git carve again");
  EXPECT_EQ(repo.index().at("a.txt").oid, foreign);
  EXPECT_EQ(repo.gitOk({"status", "--porcelain"}), "MM a.txt\n M m.sh\n");
}

// A first add whose own selection is refused changes nothing, the
// take-back included; the add after it begins the run.
TEST(StagedWork, AFirstAddThatFailsLeavesTheStagedWorkStaged) {
  testRepo repo;
  commitFiles(repo);
  const auto head = repo.index();
  repo.write("a.txt", "one\ntwo\nthree\n");
  repo.gitOk({"add", "a.txt"});
  repo.write("m.sh", "other\n");
  const auto items = repo.preview();
  const std::string name = itemsOf(items, "m.sh").at(0).anchor;
  EXPECT_EQ(expectRefused(repo, {"add", "m.sh", "--lines", name + ":9"}),
            "hunkle: cannot stage m.sh: hunk " + name + " has no changed row 9");
  addAnchor(repo, "m.sh", name);
  auto expected = head;
  expected["m.sh"] = repo.index().at("m.sh");
  EXPECT_EQ(repo.index(), expected);
}

}  // namespace
}  // namespace carve::hunkletest
