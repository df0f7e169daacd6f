/*
 * Checks how one proposed change is staged and how one proposed commit is made, without running
 * real commands. Each case scripts outcomes on a fake runner, calls stageChange or applyCommit,
 * and compares the command lines run and the error text. The cases count on a command without a
 * script succeeding, so the scripts supply failures and the index listing that applyCommit reads.
 */
#include "apply/apply_commit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_runner.h"
#include "support/test_support.h"

namespace carve {
namespace {

using testing::exitedWith;
using testing::failedToStart;
using testing::fakeCommandRunner;
using lines = std::vector<std::string>;

// An outcome belongs to a program together with its arguments, so a case can let `hunkle add` fail
// by lines and succeed by anchor for the same file.
struct scripted {
  std::string program;
  std::vector<std::string> args;
  platform::processResult outcome;
};

// `--` keeps a name that starts with a dash from being read as an option, and `:(literal)` makes
// git take stars and brackets in a name as they stand. With `--error-unmatch` git exits with 1
// when no tracked file matches, which is how the cases script an untracked file.
const std::vector<std::string> trackedQuery(const std::string& file) {
  return {"ls-files", "--error-unmatch", "--", ":(literal)" + file};
}

// `wantCalls` is the whole list in order, so a surplus command fails a case just as a lacking one
// does, and an empty list asserts that nothing was run.
struct stageCase {
  const char* name;
  proposedChange change;
  std::vector<std::string> filterArgs;
  std::vector<scripted> scripts;
  lines wantCalls;
  std::string wantError;  // empty: the change is staged
};

// Keeps the order of the pairs, which matters because the anchor lookup takes the first usable
// hunk of a file.
std::vector<previewHunk> previewOf(std::vector<std::pair<std::string, std::string>> fileAnchors) {
  std::vector<previewHunk> hunks;
  for (auto& [file, anchor] : fileAnchors) {
    previewHunk h{};
    h.File = file;
    h.Anchor = anchor;
    hunks.push_back(h);
  }
  return hunks;
}

// Together the cases fix the order of decisions. A blank file name and then the path filter refuse
// a change before any command. Lines are tried first and the change's own anchor second, both
// without asking git about the file. Only a change with neither leads to the tracked query, and
// from there to `git add` or to an anchor from the preview.
TEST(StageChange, DecisionTree) {
  // The first src/a.c hunk has a blank anchor and the next one is spelled differently, so the
  // expected pick is " A1 ", which must reach hunkle with its blanks, while a change's own " X "
  // is trimmed. src/b.c has just a blank anchor and so offers none.
  const auto hunks = previewOf({{"other.c", "O1"},
                                {"src/a.c", " "},
                                {"./src//a.c", " A1 "},
                                {"src/a.c", "A2"},
                                {"src/b.c", ""},
                                {"bin//new.c", "N1"}});
  // An untracked file may be added when its cleaned path is in this list or among the hunks:
  // "./new.txt" matches here and bin/new.c matches the hunk "bin//new.c". hidden/.token and
  // ../new.txt match neither, so their cases end after the query, with no `git add`.
  const std::vector<std::string> untracked = {"new.txt", "notes.md"};
  // When lines fail and the change has no anchor, the preview's anchor must not step in: src/a.c
  // has " A1 " there, yet the case expects an error, as that anchor may belong to a different
  // hunk. Error texts end in the command's trimmed output, in "exit status 2" when it printed
  // nothing, or in the reason it could not start.
  const stageCase cases[] = {
      {"blank file", {" \t", "1-2", "A"}, {}, {}, {}, "change is missing file"},
      {"outside the filters",
       {"docs/x.md", "1-2", "A"},
       {"src/", "lib"},
       {},
       {},
       "change docs/x.md is outside the requested path filter"},
      {"inside the filters",
       {"src/a.c", "1-2", ""},
       {"src/"},
       {},
       {"hunkle add src/a.c --lines 1-2"},
       ""},
      {"untracked file whole through git",
       {" new.txt ", "", " "},
       {},
       {{"git", trackedQuery("new.txt"), exitedWith(1)}},
       {"git ls-files --error-unmatch -- :(literal)new.txt", "git add -- :(literal)new.txt"},
       ""},
      {"untracked file, git add fails, no hunkle",
       {"new.txt", "", ""},
       {},
       {{"git", trackedQuery("new.txt"), exitedWith(1)},
        {"git", {"add", "--", ":(literal)new.txt"}, exitedWith(128, "fatal: nope\n")}},
       {"git ls-files --error-unmatch -- :(literal)new.txt", "git add -- :(literal)new.txt"},
       "git add failed for untracked file new.txt: git add -- :(literal)new.txt: fatal: nope"},
      {"untracked file in another spelling of a sent path",
       {"./new.txt", "", ""},
       {},
       {{"git", trackedQuery("./new.txt"), exitedWith(1)}},
       {"git ls-files --error-unmatch -- :(literal)./new.txt", "git add -- :(literal)./new.txt"},
       ""},
      {"untracked file of a sent hunk",
       {"bin/new.c", "", ""},
       {},
       {{"git", trackedQuery("bin/new.c"), exitedWith(1)}},
       {"git ls-files --error-unmatch -- :(literal)bin/new.c", "git add -- :(literal)bin/new.c"},
       ""},
      {"untracked file that was not sent",
       {" hidden/.token ", "", ""},
       {},
       {{"git", trackedQuery("hidden/.token"), exitedWith(1)}},
       {"git ls-files --error-unmatch -- :(literal)hidden/.token"},
       "change hidden/.token names a file that was not sent to the model"},
      {"untracked file above the starting directory",
       {"../new.txt", "", ""},
       {},
       {{"git", trackedQuery("../new.txt"), exitedWith(1)}},
       {"git ls-files --error-unmatch -- :(literal)../new.txt"},
       "change ../new.txt names a file that was not sent to the model"},
      {"untracked file with lines goes to hunkle",
       {"new.txt", "1-3", ""},
       {},
       {{"git", trackedQuery("new.txt"), exitedWith(1)}},
       {"hunkle add new.txt --lines 1-3"},
       ""},
      {"lines staged, anchor unused",
       {"src/a.c", " 4-9 ", " X "},
       {},
       {},
       {"hunkle add src/a.c --lines 4-9"},
       ""},
      {"lines fail, change anchor used trimmed",
       {"src/a.c", "4-9", " X "},
       {},
       {{"hunkle", {"add", "src/a.c", "--lines", "4-9"}, exitedWith(1, "bad lines")}},
       {"hunkle add src/a.c --lines 4-9", "hunkle add src/a.c --anchor X"},
       ""},
      {"lines and anchor fail, only the anchor failure told",
       {"src/a.c", "4-9", "X"},
       {},
       {{"hunkle", {"add", "src/a.c", "--lines", "4-9"}, exitedWith(1, "bad lines")},
        {"hunkle", {"add", "src/a.c", "--anchor", "X"}, exitedWith(2)}},
       {"hunkle add src/a.c --lines 4-9", "hunkle add src/a.c --anchor X"},
       "hunkle add fallback by anchor failed for src/a.c: hunkle add src/a.c --anchor X: exit "
       "status 2"},
      {"lines fail without an anchor: no other hunk of the file instead",
       {"src/a.c", "4-9", " "},
       {},
       {{"hunkle", {"add", "src/a.c", "--lines", "4-9"}, exitedWith(1)}},
       {"hunkle add src/a.c --lines 4-9"},
       "change src/a.c is missing an anchor and line staging failed"},
      {"tracked file, neither lines nor anchor: first preview anchor",
       {"src/a.c", "", ""},
       {},
       {},
       {"git ls-files --error-unmatch -- :(literal)src/a.c", "hunkle add src/a.c --anchor  A1 "},
       ""},
      {"tracked query fails to start: taken as tracked",
       {"src/a.c", "", ""},
       {},
       {{"git", trackedQuery("src/a.c"), failedToStart("git: not found")}},
       {"git ls-files --error-unmatch -- :(literal)src/a.c", "hunkle add src/a.c --anchor  A1 "},
       ""},
      {"tracked file without any anchor",
       {"src/b.c", "", ""},
       {},
       {},
       {"git ls-files --error-unmatch -- :(literal)src/b.c"},
       "change src/b.c is missing an anchor and line staging failed"},
      {"lines fail and no anchor anywhere",
       {"src/b.c", "1", ""},
       {},
       {{"hunkle", {"add", "src/b.c", "--lines", "1"}, exitedWith(1)}},
       {"hunkle add src/b.c --lines 1"},
       "change src/b.c is missing an anchor and line staging failed"},
      {"anchor fails to start",
       {"src/a.c", "", "Z"},
       {},
       {{"hunkle", {"add", "src/a.c", "--anchor", "Z"}, failedToStart("hunkle: not found")}},
       {"hunkle add src/a.c --anchor Z"},
       "hunkle add fallback by anchor failed for src/a.c: hunkle add src/a.c --anchor Z: hunkle: "
       "not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new runner for each case keeps scripts and recorded calls from leaking into the next.
    fakeCommandRunner runner;
    for (const auto& s : c.scripts) runner.script(s.program, s.args, s.outcome);
    const auto got = stageChange(c.change, shownChanges(hunks, untracked),
                                 parsePathFilters(c.filterArgs), runner);
    // EXPECT rather than ASSERT, so that a wrong call list does not hide a wrong result.
    EXPECT_EQ(runner.callLines(), c.wantCalls);
    if (c.wantError.empty()) {
      EXPECT_OK(got);
    } else {
      EXPECT_ERROR(got, c.wantError);
    }
  }
}

// callLines joins arguments with blanks and so cannot show where one ends. This test uses values
// with inner blanks and compares the argument list itself.
TEST(StageChange, PassesEachValueAsOneArgument) {
  fakeCommandRunner runner;
  // Staging by lines has to fail here so that the anchor call is made too. The script holds the
  // trimmed file and lines, with the blank inside "1-2, 5" kept.
  runner.script("hunkle", {"add", "my file.c", "--lines", "1-2, 5"}, exitedWith(1));
  ASSERT_OK(stageChange({" my file.c\n", "\t1-2, 5 ", "-a b"}, shownChanges({}, {}), {}, runner));
  // ASSERT, because the next line reads the second call and must not run without one.
  ASSERT_EQ(runner.calls().size(), 2u);
  EXPECT_EQ(runner.calls()[1].args, (lines{"add", "my file.c", "--anchor", "-a b"}));
}

// All four hunks name a/b.c once cleaned. The first two have blank anchors, so the third wins over
// the later "k2" and comes back with its leading blank.
TEST(FindAnchorForFile, FirstNonBlankAnchorOfTheCleanedPath) {
  const auto hunks =
      previewOf({{"a/b.c", ""}, {"a//./b.c", " \t"}, {"a/x/../b.c", " k1"}, {"a/b.c", "k2"}});
  EXPECT_EQ(findAnchorForFile(hunks, "a/b.c"), " k1");
  // The path asked for is cleaned too, trailing slash included.
  EXPECT_EQ(findAnchorForFile(hunks, "./a/b.c/"), " k1");
  // Paths are compared whole: a matching last element is not enough.
  EXPECT_EQ(findAnchorForFile(hunks, "b.c"), "");
  EXPECT_EQ(findAnchorForFile({}, "a/b.c"), "");
}

// `index` counts from 0 while the messages count from 1, so index 4 is told as "proposed commit
// 5".
struct commitCase {
  const char* name;
  int index;
  proposedCommit commit;
  std::vector<scripted> scripts;
  lines wantCalls;
  std::string wantError;
};

// The steps run in a fixed order: the message check, the changes in turn, `git diff --cached`,
// then `git commit`. A failure ends the sequence, so the later commands must be absent from
// `wantCalls`.
TEST(ApplyCommit, Steps) {
  const std::vector<std::string> diff = {"diff", "--cached"};
  // An empty list of changes is no error in itself; what the index holds decides. Output of "
  // \n\n" counts as nothing staged and gives the warning as an error, while a real diff is
  // committed. When b.c fails after a.c was staged, no command is expected that would unstage a.c.
  const commitCase cases[] = {
      {"empty message",
       0,
       {" \n\t", {{"a.c", "1", ""}}},
       {},
       {},
       "proposed commit 1 has an empty message"},
      {"no changes, nothing staged",
       2,
       {"Msg", {}},
       {{"git", diff, exitedWith(0, " \n\n")}},
       {"git diff --cached"},
       "warning: proposed commit 3 produced an empty staging area"},
      {"no changes, content already staged",
       0,
       {"Msg", {}},
       {{"git", diff, exitedWith(0, "diff --git a/x b/x\n")}},
       {"git diff --cached", "git commit -m Msg"},
       ""},
      {"second change fails, first stays, no commit",
       1,
       {"Msg", {{"a.c", "1", ""}, {"b.c", "", "B"}}},
       {{"hunkle", {"add", "b.c", "--anchor", "B"}, exitedWith(1, "  no such hunk \n")}},
       {"hunkle add a.c --lines 1", "hunkle add b.c --anchor B"},
       "failed to stage change for proposed commit 2: hunkle add fallback by anchor failed for "
       "b.c: hunkle add b.c --anchor B: no such hunk"},
      {"listing the index fails",
       0,
       {"Msg", {{"a.c", "1", ""}}},
       {{"git", diff, exitedWith(128, "fatal: bad\n")}},
       {"hunkle add a.c --lines 1", "git diff --cached"},
       "failed to inspect staged changes for proposed commit 1: git diff --cached: fatal: bad"},
      {"commit fails",
       4,
       {"Subject\n\nBody", {{"a.c", "1", ""}}},
       {{"git", diff, exitedWith(0, "x")},
        {"git", {"commit", "-m", "Subject\n\nBody"}, exitedWith(1, "hook said no")}},
       {"hunkle add a.c --lines 1", "git diff --cached", "git commit -m Subject\n\nBody"},
       "failed to create proposed commit 5: git commit -m Subject\n\nBody: hook said no"},
      {"made",
       0,
       {"Subject\n\nBody", {{"a.c", "1", ""}, {"b.c", "", "B"}}},
       {{"git", diff, exitedWith(0, "x")}},
       {"hunkle add a.c --lines 1", "hunkle add b.c --anchor B", "git diff --cached",
        "git commit -m Subject\n\nBody"},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fakeCommandRunner runner;
    for (const auto& s : c.scripts) runner.script(s.program, s.args, s.outcome);
    // No hunks or untracked files are needed, as each change in these cases has lines or an anchor
    // and so does not reach the tracked query. The empty filter lets every path through.
    const auto got = applyCommit(c.index, c.commit, shownChanges({}, {}), {}, runner);
    EXPECT_EQ(runner.callLines(), c.wantCalls);
    if (c.wantError.empty()) {
      EXPECT_OK(got);
    } else {
      EXPECT_ERROR(got, c.wantError);
    }
  }
}

// The double blank, the empty lines and the line that starts with a dash would each show up if the
// message were reflowed, split or read as options.
TEST(ApplyCommit, GivesTheMessageToGitAsOneUnchangedArgument) {
  fakeCommandRunner runner;
  // Without output here the index would count as empty and the commit would not be tried.
  runner.script("git", {"diff", "--cached"}, exitedWith(0, "x"));
  const std::string message = "Subject  line\n\n-body starting with a dash\n\nmore";
  // With no changes to stage, the calls are the index listing and then the commit, which is why
  // the commit is looked up at position 1 below.
  ASSERT_OK(applyCommit(0, {message, {}}, shownChanges({}, {}), {}, runner));
  ASSERT_EQ(runner.calls().size(), 2u);
  EXPECT_EQ(runner.calls()[1].program, "git");
  EXPECT_EQ(runner.calls()[1].args, (lines{"commit", "-m", message}));
}

// The refusal comes from stageChange, and applyCommit puts the commit's number in front of it.
TEST(ApplyCommit, FilterRefusalNamesTheCommit) {
  fakeCommandRunner runner;
  const auto got = applyCommit(0, {"Msg", {{"lib/x.c", "1", "A"}}}, shownChanges({}, {}),
                               parsePathFilters({"src"}), runner);
  EXPECT_ERROR(got,
               "failed to stage change for proposed commit 1: change lib/x.c is outside the "
               "requested path filter");
  // Not even the index is inspected after a refused change.
  EXPECT_TRUE(runner.calls().empty());
}

// The observer is called with each change's index before that change is staged, and once more with
// the number of changes when staging is done.
TEST(ApplyCommit, TellsEachChangeBeforeStagingItAndTheEndOfTheStaging) {
  fakeCommandRunner runner;
  runner.script("git", {"diff", "--cached"}, exitedWith(0, "x"));
  lines seen;
  const changeObserver observe = [&](std::size_t i) {
    // Noting how many commands have run so far ties each notice to its moment.
    seen.push_back(std::to_string(i) + " after " + std::to_string(runner.calls().size()));
  };
  ASSERT_OK(applyCommit(0, {"Msg", {{"a.c", "1", ""}, {"b.c", "", "B"}}}, shownChanges({}, {}), {},
                        runner, observe));
  // Each change takes one command here. "2 after 2" is the closing notice, and it comes before
  // `git diff --cached`, which would have made the count 3.
  EXPECT_EQ(seen, (lines{"0 after 0", "1 after 1", "2 after 2"}));
}

}  // namespace
}  // namespace carve
