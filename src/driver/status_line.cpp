#include "driver/status_line.h"

namespace carve {
namespace {

// Carriage return, then erase to the end of the line (ANSI EL).
constexpr const char* clearLine = "\r\x1b[K";

std::string count(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string describeChanges(std::size_t hunks, std::size_t newFiles) {
  if (newFiles == 0) return count(hunks, "hunk", "hunks");
  if (hunks == 0) return count(newFiles, "new file", "new files");
  return count(hunks, "hunk", "hunks") + " and " + count(newFiles, "new file", "new files");
}

waitingStatus::waitingStatus(std::ostream& err, std::string what)
    : err_(err), what_(std::move(what)) {
  const auto start = std::chrono::steady_clock::now();
  draw(std::chrono::seconds(0));
  ticker_ = std::jthread([this, start](std::stop_token stop) {
    std::unique_lock lock(mutex_);
    for (auto next = start + std::chrono::seconds(1);; next += std::chrono::seconds(1)) {
      if (wake_.wait_until(lock, stop, next, [] { return false; }) || stop.stop_requested())
        return;
      draw(std::chrono::duration_cast<std::chrono::seconds>(next - start));
    }
  });
}

waitingStatus::~waitingStatus() {
  ticker_.request_stop();
  ticker_.join();
  err_ << clearLine << std::flush;
}

void waitingStatus::draw(std::chrono::seconds elapsed) {
  err_ << clearLine << "Asking the model to group " << what_ << "... " << elapsed.count() << "s"
       << std::flush;
}

}  // namespace carve
