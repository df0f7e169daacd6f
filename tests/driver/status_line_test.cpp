/*
 * Checks the one-line progress display, from the wording of its text to the bytes written to the
 * terminal. Two status objects draw on a stream and erase themselves when destroyed: one while
 * waiting for the model, one while committing, which redraws as at() reports changes. Stream,
 * clock and width are passed in, so the tests compare exact output without real waiting; the
 * stream must outlive the status, whose destructor may still write to it.
 */
#include "driver/status_line.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

#include "support/fake_environment.h"

namespace carve {
namespace {

TEST(StatusLine, DescribesWhatWasAskedAbout) {
  struct row {
    std::size_t hunks, newFiles;
    const char* want;
  };
  const row rows[] = {
      {1, 0, "1 hunk"},
      {12, 0, "12 hunks"},
      {0, 1, "1 new file"},
      {0, 2, "2 new files"},
      {3, 1, "3 hunks and 1 new file"},
  };
  for (const auto& r : rows) EXPECT_EQ(describeChanges(r.hunks, r.newFiles), r.want);
}

TEST(StatusLine, DrawsAtOnceAndErasesItselfWhenDone) {
  std::ostringstream err;
  { waitingStatus status(err, "2 hunks"); }
  // Each drawing starts with a carriage return and the escape sequence that clears to the end of
  // the line; the last pair, with no text after it, is the destructor's erasure.
  EXPECT_EQ(err.str(), "\r\x1b[KAsking the model to group 2 hunks... 0s\r\x1b[K");
}

TEST(StatusLine, DescribesTheCommitsWithTheirThousandsGrouped) {
  using std::chrono::seconds;
  EXPECT_EQ(describeCommitting(3, 10, 412, 2000, seconds(41)),
            "Committing 3 of 10: change 412 of 2,000 \u00b7 41s");
  // With a total of 0 changes the "change x of y" part is left out.
  EXPECT_EQ(describeCommitting(1, 1, 0, 0, seconds(0)), "Committing 1 of 1 \u00b7 0s");
  EXPECT_EQ(describeCommitting(1000, 1000, 999999, 1234567, seconds(3600)),
            "Committing 1,000 of 1,000: change 999,999 of 1,234,567 \u00b7 3,600s");
}

// A committing status line on a stream of its own, with a clock the test
// moves by hand and no thread.
struct committingFixture {
  std::ostringstream err;
  std::chrono::steady_clock::time_point now{};
  // Declared last because it writes to err and its clock reads now: both must exist before it and
  // outlast it. The clock captures this, so a fixture must not be copied or moved. The false turns
  // the thread off.
  committingStatus status{err, 10, 2000, [this] { return now; }, false};

  // What was written since the last call.
  std::string written() {
    std::string s = err.str();
    err.str("");
    return s;
  }
};

TEST(StatusLine, CommittingRedrawsAtMostTenTimesASecond) {
  using std::chrono::milliseconds;
  committingFixture f;
  EXPECT_EQ(f.written(), "") << "nothing before the first change";
  f.status.at(1, 1);
  EXPECT_EQ(f.written(), "\r\x1b[KCommitting 1 of 10: change 1 of 2,000 \u00b7 0s");
  f.now += milliseconds(99);
  f.status.at(1, 2);
  EXPECT_EQ(f.written(), "") << "too soon";
  // 99 + 1 = 100 ms since the last drawing, so the line is due again; change 2 is skipped for
  // good.
  f.now += milliseconds(1);
  f.status.at(1, 3);
  EXPECT_EQ(f.written(), "\r\x1b[KCommitting 1 of 10: change 3 of 2,000 \u00b7 0s");
  // At 600 ms a redraw is due, but the text would still read 0s, so nothing is written.
  f.now += milliseconds(500);
  f.status.at(1, 3);
  EXPECT_EQ(f.written(), "") << "nothing changed";
  // Now 100 + 500 + 400 = 1000 ms have passed, and the new second alone makes the text differ.
  f.now += milliseconds(400);
  f.status.at(1, 3);
  EXPECT_EQ(f.written(), "\r\x1b[KCommitting 1 of 10: change 3 of 2,000 \u00b7 1s");
}

TEST(StatusLine, CommittingStaysErasedUntilTheNextChange) {
  using std::chrono::milliseconds;
  committingFixture f;
  f.status.at(1, 1);
  f.written();
  f.status.erase();
  EXPECT_EQ(f.written(), "\r\x1b[K");
  f.status.erase();
  EXPECT_EQ(f.written(), "") << "erased once";
  // Erased, the line comes back with the next change once it is due.
  f.now += milliseconds(50);
  // Erasing does not reset the interval: it still runs from the drawing at 0 ms, so 50 ms is too
  // soon and 100 ms is due.
  f.status.at(2, 2);
  EXPECT_EQ(f.written(), "");
  f.now += milliseconds(50);
  f.status.at(2, 3);
  EXPECT_EQ(f.written(), "\r\x1b[KCommitting 2 of 10: change 3 of 2,000 \u00b7 0s");
}

TEST(StatusLine, CommittingErasesItselfWhenDone) {
  const auto epoch = [] { return std::chrono::steady_clock::time_point{}; };
  std::ostringstream drawn, neverDrawn;
  {
    committingStatus status(drawn, 1, 1, epoch, false);
    status.at(1, 1);
  }
  { committingStatus status(neverDrawn, 1, 1, epoch, false); }
  EXPECT_EQ(drawn.str(), "\r\x1b[KCommitting 1 of 1: change 1 of 1 \u00b7 0s\r\x1b[K");
  EXPECT_EQ(neverDrawn.str(), "");
}

TEST(StatusLine, IsWantedOnlyOnATerminalThatCanEraseALine) {
  struct row {
    std::optional<std::string> term;
    bool onTerminal, want;
  };
  const row rows[] = {
      {"xterm-256color", true, true}, {"linux", true, true}, {"xterm", false, false},
      {"dumb", true, false},          {"", true, false},     {std::nullopt, true, false},
  };
  for (const row& r : rows) {
    testing::fakeEnvironment env;
    if (r.term) env.set("TERM", *r.term);
    EXPECT_EQ(statusLineWanted(env, r.onTerminal), r.want) << r.term.value_or("(unset)");
  }
}

// A line is cut a column short of the width, at the last blank that fits,
// so that no number is shown cut short.
TEST(StatusLine, FitsInTheTerminalsWidth) {
  const std::string line = "Committing 3 of 10: change 412 of 2,000 \u00b7 41s";
  struct row {
    std::size_t columns;
    std::string want;
  };
  // The line takes 45 columns, the dot counting as one though it is two bytes in UTF-8. At 30
  // columns 29 are usable: "change" ends at 26 and "412" would end at 30, so the cut falls before
  // it. At 8 no blank fits within 7, so the word itself is cut.
  const row rows[] = {
      {200, line},
      {46, line},  // 45 columns, the last one left free
      {45, "Committing 3 of 10: change 412 of 2,000 \u00b7"},
      {30, "Committing 3 of 10: change"},
      {0, line},  // unknown: 80 columns
      {8, "Committ"},
      {1, ""},
  };
  for (const row& r : rows) {
    EXPECT_EQ(fitStatusLine(line, [&] { return r.columns; }), r.want) << r.columns;
  }
  EXPECT_EQ(fitStatusLine(line, {}), line);
  EXPECT_EQ(fitStatusLine(std::string(100, 'x'), [] { return 0; }), std::string(79, 'x'));
}

// The width is asked before each line: after the window narrows, the next
// line fits the new width.
TEST(StatusLine, FollowsTheWidthAsTheWindowChanges) {
  std::ostringstream err;
  std::chrono::steady_clock::time_point now{};
  std::size_t columns = 80;
  {
    committingStatus status(
        err, 10, 2000, [&] { return now; }, false, [&] { return columns; });
    status.at(1, 1);
    // The status reads this variable through its callback, so the next drawing has 19 usable
    // columns, exactly the length of "Committing 1 of 10:".
    columns = 20;
    now += std::chrono::seconds(1);
    status.at(1, 2);
  }
  EXPECT_EQ(err.str(),
            "\r\x1b[KCommitting 1 of 10: change 1 of 2,000 \u00b7 0s"
            "\r\x1b[KCommitting 1 of 10:\r\x1b[K");
  std::ostringstream waiting;
  {
    waitingStatus status(waiting, "12 hunks and 3 new files", [] { return 30; });
  }
  EXPECT_EQ(waiting.str(), "\r\x1b[KAsking the model to group 12\r\x1b[K");
}

}  // namespace
}  // namespace carve
