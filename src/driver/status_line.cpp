/*
 * Builds the texts of two progress lines, cuts them to the terminal's width and redraws them in
 * place. Both classes write the same way: the fitted text goes out behind clearLine and is
 * flushed, so it replaces what was there. waitingStatus draws once before its thread starts and
 * then leaves drawing to that thread. committingStatus shares its position and shown text between
 * the caller's at() and erase() and its own thread, so mutex_ guards them. Both destructors join
 * the thread before the last erase, or a late redraw could put the line back.
 */
#include "driver/status_line.h"

#include "text/ascii.h"
#include "text/columns.h"

namespace carve {
namespace {

// Carriage return, then erase to the end of the line (ANSI EL).
constexpr const char* clearLine = "\r\x1b[K";

// Redraws of the committing line are at least this far apart.
constexpr auto redrawSpacing = std::chrono::milliseconds(100);

std::string count(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The width assumed for a terminal that does not tell its own.
constexpr std::size_t usualColumns = 80;

}  // namespace

bool statusLineWanted(const platform::environment& env, bool onTerminal) {
  if (!onTerminal) return false;
  const std::optional<std::string> term = env.get("TERM");
  return term && !term->empty() && *term != "dumb";
}

std::string fitStatusLine(std::string text, const columnsQuery& columns) {
  if (!columns) return text;
  const std::size_t width = columns();
  // An unknown width is replaced before the subtraction, so 0 never wraps around; 80 columns leave
  // room for 79.
  const std::size_t room = (width == 0 ? usualColumns : width) - 1;
  const std::string_view fits = text::cutToColumns(text, room);
  if (fits.size() == text.size()) return text;
  std::size_t end = fits.size();
  // A blank as the first character left out means the last word is whole and stays. Otherwise the
  // cut moves back: "of 2,000" cut after "2,0" ends at the blank before the number, and the loop
  // below drops that blank too, leaving "of".
  if (text[end] != ' ') {
    const std::size_t blank = fits.rfind(' ');
    if (blank != std::string_view::npos) end = blank;
  }
  while (end > 0 && text[end - 1] == ' ') --end;
  text.resize(end);
  return text;
}

std::string describeChanges(std::size_t hunks, std::size_t newFiles) {
  // Tested first, so no hunks and no new files give "0 hunks".
  if (newFiles == 0) return count(hunks, "hunk", "hunks");
  if (hunks == 0) return count(newFiles, "new file", "new files");
  return count(hunks, "hunk", "hunks") + " and " + count(newFiles, "new file", "new files");
}

waitingStatus::waitingStatus(std::ostream& err, std::string what, columnsQuery columns)
    : err_(err), what_(std::move(what)), columns_(std::move(columns)) {
  const auto start = std::chrono::steady_clock::now();
  draw(std::chrono::seconds(0));
  ticker_ = std::jthread([this, start](std::stop_token stop) {
    std::unique_lock lock(mutex_);
    // Deadlines are counted from start, not from the last redraw, so slow writes do not add up to
    // a drift.
    for (auto next = start + std::chrono::seconds(1);; next += std::chrono::seconds(1)) {
      // The predicate is always false, so the wait ends at the deadline or on a stop request, and
      // stop_requested() tells which.
      if (wake_.wait_until(lock, stop, next, [] { return false; }) || stop.stop_requested()) return;
      draw(std::chrono::duration_cast<std::chrono::seconds>(next - start));
    }
  });
}

waitingStatus::~waitingStatus() {
  // The request wakes the waiting thread at once, so the join need not last until the next full
  // second.
  ticker_.request_stop();
  ticker_.join();
  err_ << clearLine << std::flush;
}

void waitingStatus::draw(std::chrono::seconds elapsed) {
  err_ << clearLine
       << fitStatusLine(
              "Asking the model to group " + what_ + "... " + std::to_string(elapsed.count()) + "s",
              columns_)
       << std::flush;
}

std::string describeCommitting(std::size_t commit, std::size_t commits, std::size_t change,
                               std::size_t changes, std::chrono::seconds elapsed) {
  std::string text =
      "Committing " + text::groupThousands(commit) + " of " + text::groupThousands(commits);
  if (changes != 0)
    text += ": change " + text::groupThousands(change) + " of " + text::groupThousands(changes);
  // U+00B7 MIDDLE DOT between the counts and the seconds.
  return text + " \xc2\xb7 " + text::groupThousands(static_cast<std::size_t>(elapsed.count())) +
         "s";
}

// start_ is read from the member now_, because the parameter has been moved from by then; now_
// must stay declared before start_.
committingStatus::committingStatus(std::ostream& err, std::size_t commits, std::size_t changes,
                                   clock now, bool ticking, columnsQuery columns)
    : err_(err),
      commits_(commits),
      changes_(changes),
      now_(std::move(now)),
      columns_(std::move(columns)),
      start_(now_()) {
  if (!ticking) return;
  ticker_ = std::jthread([this](std::stop_token stop) {
    std::unique_lock lock(mutex_);
    for (;;) {
      // The wait releases mutex_, which lets at() and erase() in between two redraws.
      if (wake_.wait_for(lock, stop, redrawSpacing, [] { return false; }) || stop.stop_requested())
        return;
      if (!hidden_) drawIfDue();
    }
  });
}

committingStatus::~committingStatus() {
  // There is no thread to join without ticking. The join must not hold mutex_, since the thread
  // takes it again before it can leave its wait.
  if (ticker_.joinable()) {
    ticker_.request_stop();
    ticker_.join();
  }
  erase();
}

void committingStatus::at(std::size_t commit, std::size_t change) {
  std::lock_guard lock(mutex_);
  commit_ = commit;
  change_ = change;
  hidden_ = false;
  drawIfDue();
}

void committingStatus::erase() {
  std::lock_guard lock(mutex_);
  hidden_ = true;
  // lastDraw_ is kept, so an at() within 100 ms of the last draw leaves the line away until a
  // later call or tick.
  if (shown_.empty()) return;
  err_ << clearLine << std::flush;
  shown_.clear();
}

void committingStatus::drawIfDue() {
  const auto now = now_();
  const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - start_);
  std::string text =
      fitStatusLine(describeCommitting(commit_, commits_, change_, changes_, elapsed), columns_);
  if (text == shown_) return;
  // The skipped text is not stored in shown_. A change 40 ms after a draw is therefore still seen
  // as new by the first call at 100 ms or later.
  if (lastDraw_ && now - *lastDraw_ < redrawSpacing) return;
  err_ << clearLine << text << std::flush;
  shown_ = std::move(text);
  lastDraw_ = now;
}

}  // namespace carve
