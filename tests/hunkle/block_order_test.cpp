// Parts of one change block staged in separate commits, through the hunkle
// program: every commit holds a version between the old and the new text
// (each side's lines in their order, a selected new line where its partner
// old line stands or right after it), and the last one the new text. With
// line feeds, carriage returns, and without a final newline.
#include <gtest/gtest.h>

#include "hunkle/hunkle_harness.h"

namespace carve::hunkletest {
namespace {

// One `add --lines NAME:ROWS` call after a commit, and the text it stages.
struct orderStep {
  std::string rows;
  std::string expected;
};

struct orderCase {
  std::string name;
  std::string base, worktree;
  std::vector<orderStep> steps;
};

void PrintTo(const orderCase& c, std::ostream* os) {
  *os << c.name;
}

// A text of line numbers: each run is a side ('o' old, 'n' new, 'p' old
// line i then new line i) and a range.
struct run {
  char side;
  int from, to;
};

// Builds the texts of a case from runs. `eol` ends every line; "none" ends
// them with "\n" except the last line of either side (`last`), which has
// no newline.
class texts {
 public:
  texts(std::string eol, int last, std::string oldWord, std::string newWord)
      : eol_(std::move(eol)), last_(last), old_(std::move(oldWord)), new_(std::move(newWord)) {}

  std::string line(char side, int i) const {
    const std::string end = eol_ != "none" ? eol_ : i == last_ ? "" : "\n";
    return (side == 'o' ? old_ : new_) + std::to_string(i) + end;
  }
  std::string of(const std::vector<run>& runs) const {
    std::string s;
    for (const run& r : runs)
      for (int i = r.from; i <= r.to; ++i)
        s += r.side == 'p' ? line('o', i) + line('n', i) : line(r.side, i);
    return s;
  }

 private:
  std::string eol_;
  int last_;
  std::string old_, new_;
};

std::vector<orderCase> orderCases() {
  std::vector<orderCase> cases;
  for (const auto& [eol, suffix] : std::vector<std::pair<std::string, std::string>>{
           {"\n", "LineFeeds"}, {"\r\n", "CarriageReturns"}, {"none", "NoFinalNewline"}}) {
    // a,b,c replaced by A,B,C; rows -1 a, -2 b, -3 c, +4 A, +5 B, +6 C.
    const auto letters = [&](const std::string& picks) {
      std::string s;
      for (std::size_t i = 0; i < picks.size(); ++i) {
        const bool last = i + 1 == picks.size();
        const bool lastOfSide = picks[i] == 'c' || picks[i] == 'C';
        s += picks[i];
        s += eol != "none" ? eol : lastOfSide && last ? "" : "\n";
      }
      return s;
    };
    cases.push_back(
        {"ThreeLinesMiddleFirst" + suffix,
         letters("abc"),
         letters("ABC"),
         {{"1:2,5", letters("aBc")}, {"1:6", letters("aBcC")}, {"1:1,3-4", letters("ABC")}}});
    // A 300-line rewrite: rows -1 to -300 old, +301 to +600 new.
    const texts big(eol, 300, "line ", "new ");
    const std::string before = big.of({{'o', 1, 300}}), after = big.of({{'n', 1, 300}});
    cases.push_back({"RewriteFirstHundredReplaced" + suffix,
                     before,
                     after,
                     {{"1:1-100,301-400", big.of({{'n', 1, 100}, {'o', 101, 300}})},
                      {"1:101-300,401-600", after}}});
    cases.push_back({"RewriteTwoHundredRemovedHundredAdded" + suffix,
                     before,
                     after,
                     {{"1:1-100,201-300,301-400", big.of({{'n', 1, 100}, {'o', 101, 200}})},
                      {"1:101-200,401-600", after}}});
    cases.push_back(
        {"RewriteAddedLinesFirst" + suffix,
         before,
         after,
         {{"1:301-400", big.of({{'p', 1, 100}, {'o', 101, 300}})}, {"1:1-300,401-600", after}}});
  }
  return cases;
}

class BlockOrder : public ::testing::TestWithParam<orderCase> {};

TEST_P(BlockOrder, EveryCommitIsAVersionBetweenAndTheLastIsTheWorktree) {
  const orderCase& c = GetParam();
  testRepo repo;
  repo.write("f.txt", c.base);
  repo.commitAll();
  repo.write("f.txt", c.worktree);
  const std::vector<previewItem> hunks = itemsOf(repo.preview(), "f.txt");
  ASSERT_EQ(hunks.size(), 1u);
  for (const orderStep& step : c.steps) {
    addLines(repo, "f.txt", step.rows);
    repo.commit();
    const std::string committed = repo.gitOk({"cat-file", "blob", "HEAD:f.txt"});
    EXPECT_EQ(visible(committed), visible(step.expected)) << "after " << step.rows;
  }
  EXPECT_EQ(repo.indexBlob("f.txt"), c.worktree);
}

INSTANTIATE_TEST_SUITE_P(Hunkle, BlockOrder, ::testing::ValuesIn(orderCases()),
                         [](const auto& param) { return param.param.name; });

}  // namespace
}  // namespace carve::hunkletest
