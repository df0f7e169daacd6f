/*
 * Checks how a run is limited to a bite of the changes, and the texts that go with it. A bite
 * holds indexes into the caller's lists of hunks and untracked files, so the test turns them back
 * into names to compare them. Each hunk and each untracked file counts as one change against the
 * budget. The other tests cover where the budget comes from, the line telling what was carved and
 * the hint about the deadline.
 */
#include "driver/bite.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_environment.h"
#include "support/test_support.h"
#include "text/utf8.h"

namespace carve {
namespace {

previewHunk hunk(std::string file, bool staged = false, bool wasStaged = false) {
  previewHunk h;
  h.File = std::move(file);
  h.Staged = staged;
  h.WasStaged = wasStaged;
  return h;
}

// The files of the hunks and untracked paths a bite takes, in order.
std::vector<std::string> filesOf(const bite& b, const std::vector<previewHunk>& hunks,
                                 const std::vector<std::string>& untracked) {
  // Hunks come first and untracked files last, whatever their names. A file with two taken hunks
  // appears twice.
  std::vector<std::string> out;
  for (std::size_t i : b.hunks) out.push_back(hunks[i].File);
  for (std::size_t i : b.untracked) out.push_back(untracked[i]);
  return out;
}

struct biteCase {
  const char* name;
  std::vector<previewHunk> hunks;
  std::vector<std::string> untracked;
  std::size_t budget;
  std::vector<std::string> taken;
  std::vector<std::string> places;
};

TEST(ChooseBite, CutsAtFilesPrefersWholeFoldersAndKeepsStagedWorkInside) {
  // With budget 4, lib/ takes 2; src/ needs 3 where 2 are left, so it is opened: a.c takes 1, and
  // b.c needs 2 where 1 is left. With budget 5, src/ has 6 changes and is opened too, and src/net/
  // (2) and src/ui/ (2 hunks, 1 untracked file) fill the bite exactly. Hunks with Staged or
  // WasStaged set are taken even past the budget, 3 against 2, with nothing beside them.
  const biteCase cases[] = {
      {"everything fits",
       {hunk("a.c"), hunk("src/b.c")},
       {"n.txt"},
       3,
       {"a.c", "src/b.c", "n.txt"},
       {"a.c", "n.txt", "src/"}},
      {"a whole folder first, then what fits of the next, file by file",
       {hunk("lib/x.c"), hunk("lib/x.c"), hunk("src/a.c"), hunk("src/b.c"), hunk("src/b.c")},
       {},
       4,
       {"lib/x.c", "lib/x.c", "src/a.c"},
       {"lib/", "src/a.c"}},
      {"a file is never cut: the next one that fits is taken",
       {hunk("a.c"), hunk("a.c"), hunk("a.c"), hunk("b.c")},
       {},
       2,
       {"b.c"},
       {"b.c"}},
      {"a file larger than the budget is a bite of its own",
       {hunk("a.c"), hunk("a.c"), hunk("a.c")},
       {},
       2,
       {"a.c", "a.c", "a.c"},
       {"a.c"}},
      {"staged work is inside, however large",
       {hunk("a.c"), hunk("z/s.c", true), hunk("z/t.c", false, true), hunk("z/t.c", false, true)},
       {"m.txt"},
       2,
       {"z/s.c", "z/t.c", "z/t.c"},
       {"z/s.c", "z/t.c"}},
      {"subfolders taken whole inside a folder that does not fit",
       {hunk("src/net/a.c"), hunk("src/net/b.c"), hunk("src/ui/c.c"), hunk("src/ui/d.c"),
        hunk("src/z.c")},
       {"src/ui/new.c"},
       5,
       {"src/net/a.c", "src/net/b.c", "src/ui/c.c", "src/ui/d.c", "src/ui/new.c"},
       {"src/net/", "src/ui/"}},
  };
  for (const biteCase& c : cases) {
    SCOPED_TRACE(c.name);
    const bite b = chooseBite(c.hunks, c.untracked, c.budget);
    EXPECT_EQ(filesOf(b, c.hunks, c.untracked), c.taken);
    EXPECT_EQ(b.places, c.places);
    // The total counts what the bite leaves out as well.
    EXPECT_EQ(b.total, c.hunks.size() + c.untracked.size());
  }
}

TEST(BiteLine, SaysWhatWasCarvedAndWhatRemains) {
  bite b;
  b.total = 287;
  // Only the number of indexes matters here, not their values: 287 - 96 = 191.
  b.hunks.resize(96);
  b.places = {"src/net/", "src/ui/"};
  EXPECT_EQ(biteLine(b),
            "carved 96 of 287 changes (src/net/, src/ui/); 191 remain: run git carve again");
  // Of five places three are named and 2 counted; 287 - 286 = 1 makes the verb singular.
  b.places = {"a/", "b/", "c/", "d.c", "e.c"};
  b.hunks.resize(286);
  EXPECT_EQ(biteLine(b),
            "carved 286 of 287 changes (a/, b/, c/ and 2 more); 1 remains: run git carve again");
}

TEST(ChangeBudget, ComesFromTheEnvironmentOrTheDefault) {
  struct budgetCase {
    // nullopt leaves the variable unset and gives the default; an empty string is set, and
    // refused.
    std::optional<std::string> value;
    std::optional<std::size_t> budget;  // nullopt: refused
  };
  const budgetCase cases[] = {
      {std::nullopt, defaultChangeBudget},
      {"25", 25},
      {" 7\n", 7},
      {"0", std::nullopt},
      {"-3", std::nullopt},
      {"ten", std::nullopt},
      {"", std::nullopt},
      {"1e3", std::nullopt},
  };
  for (const budgetCase& c : cases) {
    testing::fakeEnvironment env;
    if (c.value) env.set("GIT_CARVE_MAX_CHANGES", *c.value);
    const result<std::size_t> got = changeBudget(env);
    if (c.budget) {
      ASSERT_OK(got);
      EXPECT_EQ(*got, *c.budget);
    } else {
      // c.value is set here, because the one case without a value expects a budget. The message
      // quotes it trimmed.
      EXPECT_ERROR(got,
                   "GIT_CARVE_MAX_CHANGES must be a whole number of changes from 1 up, not \"" +
                       std::string(text::trim(*c.value)) + "\"");
    }
  }
}

TEST(DeadlineHint, NamesTheDeadlineAndWhatToTry) {
  // The number suggested is half of the 40 changes.
  EXPECT_EQ(deadlineHint(40),
            "the model must answer within 120 s, and an answer for 40 changes took longer: carve "
            "fewer at a time with GIT_CARVE_MAX_CHANGES (20, say) or name path filters");
}

}  // namespace
}  // namespace carve
