/*
 * Checks what becomes of changes that are already staged: they belong to the first commit, and
 * later commits may not claim them. The tests share one preview of four hunks and compare whole
 * plans before and after keptStagedFirst. The rest covers the line that names the kept files, and
 * the untracked list from which those files are taken out.
 */
#include "driver/kept_staged.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace carve {
namespace {

// a.txt: an unstaged hunk (1) and its staged version (2); d.txt: a staged
// removal of a file still there (3); b.txt: an unstaged hunk (4).
std::vector<previewHunk> preview() {
  std::vector<previewHunk> hunks = {{"a.txt", "1", "", false},
                                    {"a.txt", "2", "", true},
                                    {"d.txt", "3", "", true},
                                    {"b.txt", "4", "", false}};
  return hunks;
}

// A change is written as file, lines, anchor: {"a.txt", "1:1", ""} names rows, {"a.txt", "", "2"}
// an anchor.
proposedCommit commit(std::string message, std::vector<proposedChange> changes) {
  return {std::move(message), std::move(changes)};
}

struct firstCase {
  const char* name;
  std::vector<proposedCommit> plan, expected;
};

TEST(KeptStagedFirst, StagedChangesAreStagedByAnchorInTheFirstCommitAndDroppedLater) {
  // " d.txt " with rows 3:1 and anchor 9 ends up at anchor 3 with its rows cleared, but keeps its
  // spelling. A change naming a.txt alone stays as it is, because the first hunk of that file, 1,
  // is unstaged.
  const firstCase cases[] = {
      {"nothing staged named: the plan as it is",
       {commit("one", {{"a.txt", "1:1", ""}}), commit("two", {{"b.txt", "", "4"}})},
       {commit("one", {{"a.txt", "1:1", ""}}), commit("two", {{"b.txt", "", "4"}})}},
      {"by anchor, by rows, by file alone in the first commit",
       {commit("one", {{"a.txt", "", "2"}, {"d.txt", "", ""}, {" d.txt ", "3:1", "9"}})},
       {commit("one", {{"a.txt", "", "2"}, {"d.txt", "", "3"}, {" d.txt ", "", "3"}})}},
      {"a file alone whose first hunk is unstaged is no staged change",
       {commit("one", {{"a.txt", "", ""}})},
       {commit("one", {{"a.txt", "", ""}})}},
      {"dropped from later commits, a commit left empty dropped too",
       {commit("one", {{"b.txt", "", "4"}}),
        commit("two", {{"a.txt", "", "2"}, {"a.txt", "1:1", ""}}),
        commit("three", {{"d.txt", "", "3"}})},
       {commit("one", {{"b.txt", "", "4"}}), commit("two", {{"a.txt", "1:1", ""}})}},
      {"a later commit planned empty stays",
       {commit("one", {{"d.txt", "", "3"}}), commit("two", {})},
       {commit("one", {{"d.txt", "", "3"}}), commit("two", {})}},
  };
  for (const firstCase& c : cases)
    EXPECT_EQ(keptStagedFirst(c.plan, preview()), c.expected) << c.name;
}

TEST(KeptStaged, OneLineNamesTheFilesAndTheUntrackedListLosesThem) {
  EXPECT_EQ(keptStagedLine(preview()), "Left staged for the first commit: a.txt, d.txt");
  EXPECT_EQ(keptStagedLine({{"a.txt", "1", "", false}}), "");
  std::vector<previewHunk> many;
  // Seven staged files: five are named and 7 - 5 = 2 are counted.
  for (int i = 1; i <= 7; ++i)
    many.push_back({std::string("f").append(std::to_string(i)), std::to_string(i), "", true});
  EXPECT_EQ(keptStagedLine(many),
            "Left staged for the first commit: f1, f2, f3, f4, f5 and 2 more");
  // "./a.txt" counts as a.txt; b.txt stays, since its one hunk is unstaged.
  EXPECT_EQ(withoutKeptStaged({"d.txt", "./a.txt", "b.txt", "new.txt"}, preview()),
            (std::vector<std::string>{"b.txt", "new.txt"}));
}

}  // namespace
}  // namespace carve
