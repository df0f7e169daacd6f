#include "platform/interrupts.h"

#include <atomic>
#include <csignal>

namespace carve::platform {
namespace {

// The first signal caught; written only by the handler, once.
std::atomic<int> firstSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the handler needs a lock-free flag");

extern "C" void recordInterrupt(int sig) {
  int none = 0;
  firstSignal.compare_exchange_strong(none, sig);
}

}  // namespace

void catchInterrupts() {
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction current {};
    if (sigaction(sig, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    struct sigaction caught {};
    caught.sa_handler = recordInterrupt;
    sigemptyset(&caught.sa_mask);
    // Reads and writes carry on after the handler; the waits that matter
    // (poll, waitpid) already retry on EINTR.
    caught.sa_flags = SA_RESTART;
    sigaction(sig, &caught, nullptr);
  }
}

int caughtInterrupts::received() const {
  return firstSignal.load();
}

}  // namespace carve::platform
