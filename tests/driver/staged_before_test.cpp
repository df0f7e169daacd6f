/*
 * Checks what a run does with work that was already staged when it began. Such a hunk is either
 * left staged for the first commit or taken back to be carved like the rest, and two flags on each
 * previewHunk tell these apart. The tests hand lists of hunks, mostly the one from preview(), to
 * functions that rewrite a plan, word the messages, stop a run whose scope misses staged work and
 * say what a run left uncommitted. Plans and outcomes refer to hunks by the anchors in that list.
 */
#include "driver/staged_before.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace carve {
namespace {

// A hunk as the preview lists it, marked as the preview marks staged work.
previewHunk hunk(std::string file, std::string anchor, bool staged = false, bool wasStaged = false,
                 bool outside = false) {
  previewHunk h{};
  h.File = std::move(file);
  h.Anchor = std::move(anchor);
  h.Staged = staged;
  h.WasStaged = wasStaged;
  h.Outside = outside;
  return h;
}

// a.txt: its version left staged (1) and an unstaged hunk on top (2);
// d.txt: a staged removal of a file still there (3); b.txt: an unstaged hunk
// (4); c.txt: two hunks of work taken back (5, 6); n.txt: a staged new file
// taken back (7).
std::vector<previewHunk> preview() {
  // The order counts: a.txt's staged version stands before its unstaged hunk, so a change naming
  // a.txt alone means anchor 1, and the messages below name files in this order.
  return {hunk("a.txt", "1", true),        hunk("a.txt", "2"),
          hunk("d.txt", "3", true),        hunk("b.txt", "4"),
          hunk("c.txt", "5", false, true), hunk("c.txt", "6", false, true),
          hunk("n.txt", "7", false, true)};
}

// Each change is written as file, rows, anchor. Rows such as "2:1" begin with the anchor of the
// hunk they pick from, so either field can lead to a hunk.
proposedCommit commit(std::string message, std::vector<proposedChange> changes) {
  return {std::move(message), std::move(changes)};
}

struct firstCase {
  const char* name;
  std::vector<proposedCommit> plan, expected;
  // Passed on as the last argument of leftStagedFirst; when true, hunks marked WasStaged are
  // dropped from later commits just like those left staged.
  bool takenBackToo = false;
};

// In the first commit, a change that means staged work is reduced to its anchor: " d.txt " with
// rows "3:1" and a stray anchor 9 becomes anchor 3 without rows, its file name matched despite the
// blanks but kept as written. Later commits lose such changes, and a commit emptied that way goes
// too, while one planned empty stays.
TEST(LeftStagedFirst, StagedChangesAreStagedByAnchorInTheFirstCommitAndDroppedLater) {
  const firstCase cases[] = {
      {"nothing staged named: the plan as it is",
       {commit("one", {{"a.txt", "2:1", ""}}), commit("two", {{"b.txt", "", "4"}})},
       {commit("one", {{"a.txt", "2:1", ""}}), commit("two", {{"b.txt", "", "4"}})}},
      {"by anchor, by rows, by file alone in the first commit",
       {commit("one", {{"a.txt", "", "1"}, {"d.txt", "", ""}, {" d.txt ", "3:1", "9"}})},
       {commit("one", {{"a.txt", "", "1"}, {"d.txt", "", "3"}, {" d.txt ", "", "3"}})}},
      {"a file alone names its first object, the version left staged",
       {commit("one", {{"a.txt", "", ""}})},
       {commit("one", {{"a.txt", "", "1"}})}},
      {"dropped from later commits, a commit left empty dropped too",
       {commit("one", {{"b.txt", "", "4"}}),
        commit("two", {{"a.txt", "", "1"}, {"a.txt", "2:1", ""}}),
        commit("three", {{"d.txt", "", "3"}})},
       {commit("one", {{"b.txt", "", "4"}}), commit("two", {{"a.txt", "2:1", ""}})}},
      {"a later commit planned empty stays",
       {commit("one", {{"d.txt", "", "3"}}), commit("two", {})},
       {commit("one", {{"d.txt", "", "3"}}), commit("two", {})}},
      {"work taken back is carved where the plan puts it",
       {commit("one", {{"b.txt", "", "4"}}), commit("two", {{"c.txt", "", "6"}})},
       {commit("one", {{"b.txt", "", "4"}}), commit("two", {{"c.txt", "", "6"}})}},
      {"a first commit without changes holds the work taken back too",
       {commit("one", {}), commit("two", {{"c.txt", "", "6"}, {"b.txt", "", "4"}}),
        commit("three", {{"n.txt", "", ""}})},
       {commit("one", {}), commit("two", {{"b.txt", "", "4"}})},
       true},
  };
  for (const firstCase& c : cases)
    EXPECT_EQ(leftStagedFirst(c.plan, preview(), c.takenBackToo), c.expected) << c.name;
}

TEST(LeftStaged, OneLineNamesTheFilesAndTheUntrackedListLosesWhatThePreviewLists) {
  EXPECT_EQ(leftStagedLine(preview()), "Left staged for the first commit: a.txt, d.txt");
  EXPECT_EQ(leftStagedLine({hunk("a.txt", "1")}), "");
  EXPECT_EQ(leftStagedLine({hunk("../top.txt", "", true, false, true)}), "");
  // Seven files against a limit of five names: f1 to f5 are written out and the other 7 - 5 = 2
  // are only counted.
  std::vector<previewHunk> many;
  for (int i = 1; i <= 7; ++i)
    many.push_back(hunk(std::string("f").append(std::to_string(i)), "1", true));
  EXPECT_EQ(leftStagedLine(many),
            "Left staged for the first commit: f1, f2, f3, f4, f5 and 2 more");
  // Paths are compared in a normal form, so "./a.txt" matches a.txt, and a file counts as listed
  // whether its hunks are staged, taken back or neither.
  EXPECT_EQ(withoutListedFiles({"d.txt", "./a.txt", "b.txt", "new.txt", "n.txt"}, preview()),
            (std::vector<std::string>{"new.txt"}));
}

struct scopeCase {
  const char* name;
  std::vector<previewHunk> hunks;
  std::vector<std::string> filters;
  std::optional<std::string> expected;
};

// Hunks left staged and hunks taken back both stop a run, unstaged ones do not. With b.txt as the
// filter, c.txt is named once despite its two hunks. Without filters the path check has nothing to
// object to, but a staged hunk marked Outside still stops the run; nullopt means it may go on.
TEST(StagedOutsideScope, StopsARunThatWouldTakeOrCommitStagedWorkItWasNotAskedAbout) {
  const std::string what = "; commit or unstage them (git restore --staged PATH), or ";
  std::vector<previewHunk> sixOutside;
  for (int i = 1; i <= 6; ++i)
    sixOutside.push_back(
        hunk(std::string("../t").append(std::to_string(i)), "", true, false, true));
  const scopeCase cases[] = {
      {"all inside, no filters", preview(), {}, std::nullopt},
      {"all staged work inside the filters",
       preview(),
       {"a.txt", "c.txt", "d.txt", "n.txt"},
       std::nullopt},
      {"unstaged work outside the filters is only left out",
       preview(),
       {"a.txt", "c.txt", "d.txt", "n.txt", "nothing/"},
       std::nullopt},
      {"staged outside the current directory",
       {hunk("a.txt", "1"), hunk("../top.txt", "", true, false, true)},
       {},
       "staged changes outside the current directory: ../top.txt" + what +
           "run git carve from the top of the work tree"},
      {"at most five named",
       sixOutside,
       {},
       "staged changes outside the current directory: ../t1, ../t2, ../t3, ../t4, ../t5 and 1 "
       "more" +
           what + "run git carve from the top of the work tree"},
      {"left staged and taken back, outside the filters",
       preview(),
       {"b.txt"},
       "staged changes outside the path filters: a.txt, d.txt, c.txt, n.txt" + what +
           "name them in the filters"},
  };
  for (const scopeCase& c : cases)
    EXPECT_EQ(stagedOutsideScope(c.hunks, parsePathFilters(c.filters)), c.expected) << c.name;
}

TEST(OvertakenInFirst, AFirstCommitThatAlsoStagesALaterChangeOfAFileLeftStaged) {
  EXPECT_EQ(overtakenInFirst(commit("one", {{"a.txt", "", "1"}, {"b.txt", "", "4"}}), preview()),
            std::vector<std::string>{});
  // Hunk 2 lies on top of the staged version, so a commit holding both records the later content.
  // The file is reported as the preview spells it, not as "./a.txt".
  EXPECT_EQ(overtakenInFirst(commit("one", {{"a.txt", "", "1"}, {"./a.txt", "", "2"}}), preview()),
            std::vector<std::string>{"a.txt"});
  // One row of hunk 2 is enough, even though the plan does not name the staged version at all.
  EXPECT_EQ(overtakenInFirst(commit("one", {{"a.txt", "2:1", ""}}), preview()),
            std::vector<std::string>{"a.txt"});
}

struct leftCase {
  const char* name;
  // Written in the table as: staging has begun, the run ended well, how many commits were made,
  // the anchors committed, and the files whose staged version was overtaken.
  stagedWorkOutcome outcome;
  std::vector<std::string> expected;
};

// g++ 12 at -O2 takes the sets of this test's table for maybe unset.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
TEST(StagingLeftLines, EveryEndingThatLeavesTheStagingChangedSaysSo) {
  // A file is named when one of its taken-back hunks was not committed: with just 5 committed,
  // c.txt still lacks 6 and n.txt lacks 7. A failed run gets the index line even with no file to
  // name. The overtaken line depends on commit 1 having been made, so with 0 commits a.txt goes
  // unmentioned.
  const leftCase cases[] = {
      {"nothing staged yet", {false, false, 0, {}, {}}, {}},
      {"everything committed", {true, true, 2, {"5", "6", "7"}, {}}, {}},
      {"a plan that left work taken back out",
       {true, true, 2, {"5"}, {}},
       {"staged before this run and not all committed: c.txt, n.txt; hunkle restore stages the "
        "rest again"}},
      {"a failure after staging began",
       {true, false, 1, {"5", "6"}, {}},
       {"the index is not as before this run (staged before it and not committed: n.txt); hunkle "
        "restore puts it back"}},
      {"a failure with every piece committed",
       {true, false, 1, {"5", "6", "7"}, {}},
       {"the index is not as before this run; hunkle restore puts it back"}},
      {"a version left staged that commit 1 overtook",
       {true, true, 1, {"5", "6", "7"}, {"a.txt"}},
       {"the version of a.txt staged before this run is in no commit: commit 1 took a later one; "
        "hunkle restore gets it back"}},
      {"overtaken, but commit 1 was never made",
       {true, false, 0, {}, {"a.txt"}},
       {"the index is not as before this run (staged before it and not committed: c.txt, n.txt); "
        "hunkle restore puts it back"}},
  };
  for (const leftCase& c : cases)
    EXPECT_EQ(stagingLeftLines(preview(), c.outcome), c.expected) << c.name;
  EXPECT_EQ(stagingLeftLines({hunk("b.txt", "4")}, {true, false, 0, {}, {}}),
            std::vector<std::string>{})
      << "a run that began with nothing staged says what its own ending says";
}
#pragma GCC diagnostic pop

}  // namespace
}  // namespace carve
