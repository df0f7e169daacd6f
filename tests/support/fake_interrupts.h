// Interrupts for tests: raised by the test at the moment it chooses (from a
// fake runner's or HTTP client's hook, or another thread), no signal sent.
#pragma once

#include <atomic>

#include "platform/interrupts.h"

namespace carve::testing {

class fakeInterrupts final : public platform::interrupts {
 public:
  int received() const override { return signal_.load(); }
  // Records `signal` unless one was raised before: the first one counts.
  void raise(int signal) {
    int none = 0;
    signal_.compare_exchange_strong(none, signal);
  }

 private:
  std::atomic<int> signal_{0};
};

}  // namespace carve::testing
