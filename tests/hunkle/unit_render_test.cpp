// The staging rule and its inverse, on hand-made and random diffs.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "hunkle/git/blob_id.h"
#include "hunkle/staging/selection.h"
#include "hunkle/state/diff_cache.h"
#include "support/fake_files.h"
#include "support/test_support.h"

namespace carve::hunkle {
namespace {

// A line diff of two texts by longest common subsequence: good enough to give
// valid blocks for the rule, which does not care which edit script it gets.
fileDiff lcsDiff(std::string_view a, std::string_view b) {
  fileDiff d;
  d.oldLines = splitLines(a);
  d.newLines = splitLines(b);
  const size_t m = d.oldLines.size(), n = d.newLines.size();
  std::vector<std::vector<int>> L(m + 1, std::vector<int>(n + 1, 0));
  for (size_t i = m; i-- > 0;)
    for (size_t j = n; j-- > 0;)
      L[i][j] =
          d.oldLines[i] == d.newLines[j] ? L[i + 1][j + 1] + 1 : std::max(L[i + 1][j], L[i][j + 1]);
  size_t i = 0, j = 0;
  while (i < m || j < n) {
    if (i < m && j < n && d.oldLines[i] == d.newLines[j]) {
      ++i, ++j;
      continue;
    }
    if (d.blocks.empty() || d.blocks.back().oldStart + d.blocks.back().oldCount != i ||
        d.blocks.back().newStart + d.blocks.back().newCount != j)
      d.blocks.push_back({i, 0, j, 0});
    if (j == n || (i < m && L[i + 1][j] >= L[i][j + 1])) {
      ++i, ++d.blocks.back().oldCount;
    } else {
      ++j, ++d.blocks.back().newCount;
    }
  }
  return d;
}

// Selects old lines and new lines by 1-based number.
selection pick(const fileDiff& d, std::vector<size_t> olds, std::vector<size_t> news) {
  selection s = emptySelection(d);
  for (size_t o : olds) s.oldLines[o - 1] = true;
  for (size_t n : news) s.newLines[n - 1] = true;
  return s;
}

struct renderCase {
  const char* name;
  const char* oldText;
  const char* newText;
  std::vector<size_t> olds, news;
  const char* expected;
};

class renderTest : public ::testing::TestWithParam<renderCase> {};

TEST_P(renderTest, givesTheStagedText) {
  const renderCase& c = GetParam();
  fileDiff d = lcsDiff(c.oldText, c.newText);
  selection s = pick(d, c.olds, c.news);
  std::string staged = render(d, s);
  EXPECT_EQ(staged, c.expected);
  // Reading the staged text back gives a selection with the same text, and
  // staging the same lines again changes nothing.
  auto back = recoverSelection(d, staged, s);
  ASSERT_OK(back);
  EXPECT_EQ(render(d, unite(*back, s)), staged);
}

INSTANTIATE_TEST_SUITE_P(
    rule, renderTest,
    ::testing::Values(
        renderCase{"replaceFirstLine", "a\nb\n", "A\nB\n", {1}, {1}, "A\nb\n"},
        renderCase{"replaceBoth", "a\nb\n", "A\nB\n", {1, 2}, {1, 2}, "A\nB\n"},
        renderCase{"secondAdditionAlone", "a\nb\n", "A\nB\n", {}, {2}, "a\nb\nB\n"},
        renderCase{"firstAdditionAloneFollowsItsPartner", "a\nb\n", "A\nB\n", {}, {1}, "a\nA\nb\n"},
        renderCase{"lastDeletionOnly", "a\nb\n", "A\nB\n", {2}, {}, "a\n"},
        renderCase{"oneOfThreeDeleted", "x\na\nb\nc\ny\n", "x\ny\n", {3}, {}, "x\na\nc\ny\n"},
        renderCase{"insertBeforeChangedLast", "a\nz\n", "a\nm\nZ\n", {2}, {2, 3}, "a\nm\nZ\n"},
        renderCase{
            "insertPairedWithKeptLastFollowsIt", "a\nz\n", "a\nm\nZ\n", {}, {2}, "a\nz\nm\n"},
        renderCase{
            "noNewlineKeptLast", "l1\nl2\nl3", "l1\nl2\nl2.2\nl3", {}, {3}, "l1\nl2\nl2.2\nl3"},
        renderCase{"noNewlineGetsOneWhenNotLast", "a\nb", "a\nb\nc\n", {}, {3}, "a\nb\nc\n"},
        renderCase{"addNewlineAtEnd", "a\nb", "a\nb\n", {2}, {2}, "a\nb\n"},
        renderCase{"dropNewlineAtEnd", "a\nb\n", "a\nb", {2}, {2}, "a\nb"},
        renderCase{"newLastLineWithoutNewlineAlone", "a\nb\n", "a\nb", {}, {2}, "a\nb\nb"},
        renderCase{
            "carriageReturnsKept", "a\r\nb\r\n", "a\r\nB\r\nb\r\n", {}, {2}, "a\r\nB\r\nb\r\n"},
        renderCase{"emptyFileFilled", "", "a\nb\n", {}, {2}, "b\n"},
        renderCase{"fileEmptied", "a\nb\n", "", {1, 2}, {}, ""},
        renderCase{"nothingSelected", "a\nb\n", "c\n", {}, {}, "a\nb\n"},
        // The i-th old and the i-th new line of a block are partners.
        renderCase{"middleReplaced", "a\nb\nc\n", "A\nB\nC\n", {2}, {2}, "a\nB\nc\n"},
        renderCase{"middleReplacedCarriageReturns",
                   "a\r\nb\r\nc\r\n",
                   "A\r\nB\r\nC\r\n",
                   {2},
                   {2},
                   "a\r\nB\r\nc\r\n"},
        renderCase{"middleReplacedNoFinalNewline", "a\nb\nc", "A\nB\nC", {2}, {2}, "a\nB\nc"},
        renderCase{"lastReplacedNoFinalNewline", "a\nb\nc", "A\nB\nC", {3}, {3}, "a\nb\nC"},
        renderCase{
            "keptOldLastGainsNewlineBeforeItsPartner", "a\nb\nc", "A\nB\nC", {}, {3}, "a\nb\nc\nC"},
        renderCase{"middleDeletedOnly", "a\nb\nc\n", "A\nB\nC\n", {2}, {}, "a\nc\n"},
        renderCase{
            "unpairedNewLinesAfterTheLastPair", "a\nb\n", "A\nB\nC\nD\n", {}, {3}, "a\nb\nC\n"},
        renderCase{"pairsAndUnpairedNewLine", "a\nb\n", "A\nB\nC\nD\n", {1, 2}, {1, 4}, "A\nD\n"},
        renderCase{
            "unpairedOldLinesAfterTheLastPair", "a\nb\nc\nd\n", "A\n", {}, {1}, "a\nA\nb\nc\nd\n"},
        renderCase{"unpairedOldLinesDeleted", "a\nb\nc\nd\n", "A\n", {3}, {1}, "a\nA\nb\nd\n"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(recoverSelectionTest, refusesTextTheDiffCannotGive) {
  fileDiff d = lcsDiff("a\nb\n", "a\nc\n");
  auto r = recoverSelection(d, "q\n", emptySelection(d));
  EXPECT_ERROR(r, "the staged text does not fit the diff");
  EXPECT_ERROR(recoverSelection(d, "a\nb", emptySelection(d)),
               "the staged text does not fit the diff");
}

// Identical lines staged in separate calls all end up staged when the new
// request cannot be read as staged already: the staged text is then read as
// holding lines the request does not name.
TEST(recoverSelectionTest, identicalLinesStagedOneAfterTheOther) {
  struct row {
    const char* oldText;
    const char* newText;
    std::vector<size_t> firstOld, firstNew, secondOld, secondNew;
  };
  for (const row& r : std::vector<row>{
           {"", "}\n\xc3\xa9\n\xc3\xa9\na\n", {}, {3}, {}, {1, 2, 4}},
           {"x\n", "x\n}\n}\n", {}, {2}, {}, {2, 3}},
           {"x\n", "x\n}\n}\n", {}, {3}, {}, {2, 3}},
           {"}\n}\n}\n", "", {2}, {}, {1, 3}, {}},
       }) {
    fileDiff d = lcsDiff(r.oldText, r.newText);
    selection first = pick(d, r.firstOld, r.firstNew);
    selection second = pick(d, r.secondOld, r.secondNew);
    auto back = recoverSelection(d, render(d, first), second);
    ASSERT_OK(back);
    EXPECT_EQ(render(d, unite(*back, second)), render(d, unite(first, second)))
        << ::testing::PrintToString(r.newText);
  }
}

// A kept diff reads back as it was kept, for the worktree text it is named
// by, and only while its base text and blocks still fit.
TEST(keptDiffTest, readsBackOnlyWhatStillFits) {
  testing::fakeFileSystem files;
  const std::string state = "/repo/.git/hunkle";
  const std::string baseText = "a\nb\nc\n", worktree = "a\nB\nc\nd\n";
  const fileDiff d = lcsDiff(baseText, worktree);
  keepDiff(files, state, baseText, worktree, d);
  ASSERT_EQ(files.written().size(), 1u);
  const std::string base = sha1BlobId(baseText);

  std::string readBase;
  const auto back = readKeptDiff(files, state, base.substr(0, 12), worktree, readBase);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(readBase, baseText);
  ASSERT_EQ(back->blocks.size(), d.blocks.size());
  for (std::size_t i = 0; i < d.blocks.size(); ++i) {
    EXPECT_EQ(back->blocks[i].oldStart, d.blocks[i].oldStart);
    EXPECT_EQ(back->blocks[i].newCount, d.blocks[i].newCount);
  }
  EXPECT_FALSE(readKeptDiff(files, state, "beef", worktree, readBase).has_value());
  EXPECT_FALSE(readKeptDiff(files, state, base, "other text\n", readBase).has_value());

  // A damaged entry (the base text changed under its id) is passed over.
  const std::string entry = files.written().front();
  std::string damaged = *files.readFile(entry);
  damaged.back() = 'X';
  files.addFile(entry, damaged);
  EXPECT_FALSE(readKeptDiff(files, state, base, worktree, readBase).has_value());
  EXPECT_EQ(readBase, "");

  forgetKeptDiffs(files, state);
  EXPECT_FALSE(files.readFile(entry).has_value());
}

// A 300-line rewrite (one block) staged in two parts: the first part stages
// exactly the text the rule gives, in which no old line stands before a new
// line that replaced an earlier one; it reads back as itself, and staging
// the rest ends at the new text. With line feeds, carriage returns, and
// without a final newline.
TEST(rewriteTest, largeBlockSplitInTwoStaysInOrder) {
  struct run {
    char side;  // 'o' old lines, 'n' new lines, 'p' pairs: old i then new i
    int from, to;
  };
  struct split {
    const char* name;
    std::vector<run> deleted, added;  // of the first part
    std::vector<run> expected;        // its staged text
  };
  const std::vector<split> splits = {
      {"firstHundredReplaced", {{'o', 1, 100}}, {{'n', 1, 100}}, {{'n', 1, 100}, {'o', 101, 300}}},
      {"twoHundredDeletedHundredAdded",
       {{'o', 1, 100}, {'o', 201, 300}},
       {{'n', 1, 100}},
       {{'n', 1, 100}, {'o', 101, 200}}},
      {"middleHundredReplaced",
       {{'o', 101, 200}},
       {{'n', 101, 200}},
       {{'o', 1, 100}, {'n', 101, 200}, {'o', 201, 300}}},
      {"firstHundredAddedOnly", {}, {{'n', 1, 100}}, {{'p', 1, 100}, {'o', 101, 300}}},
  };
  for (const std::string eol : {"\n", "\r\n", "none"}) {
    const auto line = [&](char side, int i) {
      const std::string end = eol != "none" ? eol : i == 300 ? "" : "\n";
      return std::string(side == 'o' ? "line " : "new ") + std::to_string(i) + end;
    };
    std::string oldText, newText;
    for (int i = 1; i <= 300; ++i) oldText += line('o', i), newText += line('n', i);
    const fileDiff d = lcsDiff(oldText, newText);
    ASSERT_EQ(d.blocks.size(), 1u);
    for (const split& sp : splits) {
      SCOPED_TRACE(std::string(sp.name) + ", line ends " + ::testing::PrintToString(eol));
      selection first = emptySelection(d);
      for (const run& r : sp.deleted)
        for (int i = r.from; i <= r.to; ++i) first.oldLines[static_cast<size_t>(i - 1)] = true;
      for (const run& r : sp.added)
        for (int i = r.from; i <= r.to; ++i) first.newLines[static_cast<size_t>(i - 1)] = true;
      std::string want;
      for (const run& r : sp.expected)
        for (int i = r.from; i <= r.to; ++i)
          want += r.side == 'p' ? line('o', i) + line('n', i) : line(r.side, i);
      const std::string staged = render(d, first);
      EXPECT_EQ(staged, want);
      auto back = recoverSelection(d, staged, fullSelection(d));
      ASSERT_OK(back);
      EXPECT_TRUE(contains(*back, first) && contains(first, *back));
      EXPECT_EQ(render(d, unite(*back, fullSelection(d))), newText);
    }
  }
}

// A block too large to search (20 000 lines, half of them left out) reads
// back as nothing or everything staged, and refuses anything between.
TEST(rewriteTest, blockTooLargeToSearchReadsBackWholeOnly) {
  std::string oldText, newText;
  for (int i = 0; i < 10000; ++i) {
    oldText.append("o").append(std::to_string(i)).append("\n");
    newText.append("n").append(std::to_string(i)).append("\n");
  }
  fileDiff d;
  d.oldLines = splitLines(oldText);
  d.newLines = splitLines(newText);
  d.blocks = {{0, 10000, 0, 10000}};
  auto full = recoverSelection(d, newText, emptySelection(d));
  ASSERT_OK(full);
  EXPECT_TRUE(contains(*full, fullSelection(d)));
  auto none = recoverSelection(d, oldText, fullSelection(d));
  ASSERT_OK(none);
  EXPECT_TRUE(contains(emptySelection(d), *none));
  selection half = emptySelection(d);
  for (size_t i = 0; i < 5000; ++i) half.oldLines[i] = half.newLines[i] = true;
  EXPECT_ERROR(recoverSelection(d, render(d, half), fullSelection(d)),
               "the staged text does not fit the diff");
}

// Random texts over a tiny alphabet (duplicates everywhere), random staged
// selections: the staged text always reads back, staging twice changes
// nothing and staging everything gives the new text; with distinct lines, two
// stagings give the text of their union.
TEST(recoverSelectionTest, randomSelectionsReadBack) {
  std::mt19937 rng(7);
  const std::vector<std::string> dupAlphabet = {"}\n", "\n", "a\n", "b\n", "x\r\n"};
  for (int round = 0; round < 3000; ++round) {
    const bool distinct = round % 2 == 0;
    auto text = [&](size_t len) {
      std::vector<int> pool(12);
      for (int i = 0; i < 12; ++i) pool[static_cast<size_t>(i)] = i;
      std::shuffle(pool.begin(), pool.end(), rng);
      std::string s;
      for (size_t i = 0; i < len; ++i)
        s += distinct ? std::to_string(pool[i]) + "\n" : dupAlphabet[rng() % dupAlphabet.size()];
      // A last line without newline reads like an old line with one, so only
      // the texts with duplicates get it.
      if (!distinct && !s.empty() && rng() % 4 == 0) s.pop_back();
      return s;
    };
    std::string a = text(rng() % 9);
    std::string b = text(rng() % 9);
    fileDiff d = lcsDiff(a, b);
    auto randomPick = [&] {
      selection s = emptySelection(d);
      selection all = fullSelection(d);
      for (size_t i = 0; i < s.oldLines.size(); ++i) s.oldLines[i] = all.oldLines[i] && rng() % 2;
      for (size_t i = 0; i < s.newLines.size(); ++i) s.newLines[i] = all.newLines[i] && rng() % 2;
      return s;
    };
    selection s1 = randomPick(), s2 = randomPick();
    std::string staged = render(d, s1);
    auto back = recoverSelection(d, staged, s2);
    ASSERT_OK(back) << "old " << ::testing::PrintToString(a) << " new "
                    << ::testing::PrintToString(b);
    EXPECT_EQ(render(d, *back), staged);
    // Staging everything always ends with the new text.
    auto rest = recoverSelection(d, staged, fullSelection(d));
    ASSERT_OK(rest);
    EXPECT_EQ(render(d, unite(*rest, fullSelection(d))), b);
    auto again = recoverSelection(d, staged, s1);
    ASSERT_OK(again);
    EXPECT_EQ(render(d, unite(*again, s1)), staged) << "staging twice changed the text";
    if (distinct) {
      EXPECT_EQ(render(d, unite(*back, s2)), render(d, unite(s1, s2)))
          << "old " << ::testing::PrintToString(a) << " new " << ::testing::PrintToString(b);
    }
  }
}

}  // namespace
}  // namespace carve::hunkle
