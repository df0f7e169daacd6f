// A transient status line on a terminal while the run waits for the model.
//
// While it lives, a `waitingStatus` keeps one line on standard error up to
// date ("Asking the model to group 12 hunks and 3 new files... 7s"), redrawn
// every second from a thread of its own; the run writes nothing to that
// stream meanwhile. Destroying it stops the thread and erases the line, so
// whatever the run writes next starts on a clean line. The run creates it
// only when standard error is a terminal: in a pipe or file the output stays
// exactly the run's own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

namespace carve {

// "12 hunks and 3 new files", "1 hunk", "2 new files".
std::string describeChanges(std::size_t hunks, std::size_t newFiles);

class waitingStatus {
 public:
  waitingStatus(std::ostream& err, std::string what);
  ~waitingStatus();
  waitingStatus(const waitingStatus&) = delete;
  waitingStatus& operator=(const waitingStatus&) = delete;

 private:
  void draw(std::chrono::seconds elapsed);

  std::ostream& err_;
  const std::string what_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::jthread ticker_;
};

}  // namespace carve
