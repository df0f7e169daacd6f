// Transient status lines on a terminal: while the run waits for the model,
// and while it makes the plan's commits.
//
// While it lives, a `waitingStatus` keeps one line on standard error up to
// date ("Asking the model to group 12 hunks and 3 new files... 7s"), redrawn
// every second from a thread of its own; the run writes nothing to that
// stream meanwhile. A `committingStatus` then follows the commits ("Committing
// 3 of 10: change 412 of 2,000 · 41s"), redrawn at most ten times a second,
// and is erased whenever the run is about to write. Destroying either stops
// its thread and erases the line, so whatever the run writes next starts on a
// clean line. Both write their control sequences to the stream they are
// given, which must be the terminal itself. Each line drawn is cut to fit in
// the terminal's width less one column, asked again before every redraw, so
// that it never wraps onto a second row, which the redraw could not erase.
// The run creates them only when standard error is a terminal that can erase
// a line (statusLineWanted): in a pipe or file, or on a dumb terminal, the
// output stays exactly the run's own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "platform/environment.h"

namespace carve {

// Whether to show status lines: only on a terminal (`onTerminal`, standard
// error is one) whose TERM names a terminal that understands the erase
// sequence. TERM unset, empty or "dumb" (an editor's shell buffer, a serial
// console) gets no status line at all: a line that cannot be erased would
// pile up copies, and plain lines in its place would put on standard error
// what a run does not otherwise print there.
bool statusLineWanted(const platform::environment& env, bool onTerminal);

// The terminal's width in columns as it is now, 0 when unknown.
using columnsQuery = std::function<std::size_t()>;

// `text` cut to fit in `columns` less one column (80 when `columns` gives
// 0); where it must be cut, it ends at the last blank that fits, so that no
// number is shown cut short, unless no blank does. `text` as it is without
// a `columns`.
std::string fitStatusLine(std::string text, const columnsQuery& columns);

// "12 hunks and 3 new files", "1 hunk", "2 new files".
std::string describeChanges(std::size_t hunks, std::size_t newFiles);

class waitingStatus {
 public:
  waitingStatus(std::ostream& err, std::string what, columnsQuery columns = {});
  ~waitingStatus();
  waitingStatus(const waitingStatus&) = delete;
  waitingStatus& operator=(const waitingStatus&) = delete;

 private:
  void draw(std::chrono::seconds elapsed);

  std::ostream& err_;
  const std::string what_;
  const columnsQuery columns_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::jthread ticker_;
};

// "Committing 3 of 10: change 412 of 2,000 · 41s"; for a plan without any
// change, "Committing 1 of 1 · 0s".
std::string describeCommitting(std::size_t commit, std::size_t commits, std::size_t change,
                               std::size_t changes, std::chrono::seconds elapsed);

class committingStatus {
 public:
  using clock = std::function<std::chrono::steady_clock::time_point()>;

  // For a plan of `commits` holding `changes` in all; the seconds count from
  // now. With `ticking`, a thread of its own also redraws the line as the
  // seconds pass, so they go on while one command runs long; without it,
  // only at() draws (tests drive it with their own `now`). Nothing is drawn
  // before the first at(). Lines are cut to fit `columns`.
  committingStatus(std::ostream& err, std::size_t commits, std::size_t changes,
                   clock now = std::chrono::steady_clock::now, bool ticking = true,
                   columnsQuery columns = {});
  ~committingStatus();
  committingStatus(const committingStatus&) = delete;
  committingStatus& operator=(const committingStatus&) = delete;

  // The run is at commit `commit` (from 1) and change `change` of the whole
  // plan (from 1). The line is redrawn when its text changed, unless it was
  // drawn less than a tenth of a second ago.
  void at(std::size_t commit, std::size_t change);

  // Erases the line; it stays away until the next at(), so the run can write.
  void erase();

 private:
  void drawIfDue();  // with mutex_ held

  std::ostream& err_;
  const std::size_t commits_, changes_;
  const clock now_;
  const columnsQuery columns_;
  const std::chrono::steady_clock::time_point start_;
  std::size_t commit_ = 0, change_ = 0;
  bool hidden_ = true;  // erased, or not yet placed by at()
  std::string shown_;   // the text on the screen, "" when none is
  std::optional<std::chrono::steady_clock::time_point> lastDraw_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::jthread ticker_;
};

}  // namespace carve
