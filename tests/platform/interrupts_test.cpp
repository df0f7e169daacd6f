#include "platform/interrupts.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "platform/process.h"

namespace carve::platform {
namespace {

// Handlers, once installed, stay for the life of the process: each case
// runs in a child of its own (a death test) and tells what it saw by its
// exit status.
using ::testing::ExitedWithCode;

[[noreturn]] void exitWith(bool ok) {
  std::_Exit(ok ? 0 : 1);
}

processResult runSh(const char* script) {
  processSpec child;
  child.program = "sh";
  child.args = {"-c", script};
  return runProcess(child);
}

TEST(CatchInterrupts, TheFirstSignalIsRecordedAndTheProgramGoesOn) {
  EXPECT_EXIT(
      {
        const caughtInterrupts interrupts;
        const bool noneYet = interrupts.received() == 0;
        catchInterrupts();
        catchInterrupts();  // again: changes nothing
        std::raise(SIGTERM);
        std::raise(SIGINT);
        std::raise(SIGHUP);
        exitWith(noneYet && interrupts.received() == SIGTERM);
      },
      ExitedWithCode(0), "");
}

TEST(CatchInterrupts, ASignalIgnoredAtStartStaysIgnored) {
  EXPECT_EXIT(
      {
        std::signal(SIGHUP, SIG_IGN);
        catchInterrupts();
        const caughtInterrupts interrupts;
        std::raise(SIGHUP);
        const bool ignored = interrupts.received() == 0;
        // A child started now ignores it as well, as whoever started us
        // asked; SIGINT still ends it.
        const processResult child = runSh("kill -HUP $$; kill -INT $$; echo alive");
        exitWith(ignored && child.end == processEnd::signaled && child.code == SIGINT &&
                 interrupts.received() == 0);
      },
      ExitedWithCode(0), "");
}

TEST(CatchInterrupts, AChildDiesOfTheSignalItsGroupGetsAndIsWaitedFor) {
  EXPECT_EXIT(
      {
        // A group of our own, so that the signal reaches no test runner.
        setpgid(0, 0);
        catchInterrupts();
        const caughtInterrupts interrupts;
        const processResult child = runSh("kill -INT 0; echo survived");
        exitWith(child.end == processEnd::signaled && child.code == SIGINT &&
                 child.output.empty() && interrupts.received() == SIGINT);
      },
      ExitedWithCode(0), "");
}

TEST(CatchInterrupts, AChildThatOutlivesTheSignalIsReadToItsEnd) {
  EXPECT_EXIT(
      {
        catchInterrupts();
        const caughtInterrupts interrupts;
        // The signal reaches only us, while we wait for the child's output.
        const processResult child = runSh("echo before; kill -TERM $PPID; sleep 0.2; echo after");
        exitWith(child.succeeded() && child.output == "before\nafter\n" &&
                 interrupts.received() == SIGTERM);
      },
      ExitedWithCode(0), "");
}

TEST(NoInterrupts, NeverReportsOne) {
  EXPECT_EQ(noInterrupts().received(), 0);
}

}  // namespace
}  // namespace carve::platform
