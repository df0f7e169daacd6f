// Interrupts: SIGINT, SIGTERM and SIGHUP caught and remembered instead of
// ending the program on the spot.
//
// A run that is interrupted must not die between a commit being made and its
// message being printed. Once `catchInterrupts` has run, those signals only
// record which of them came first; the code that runs the steps asks
// `interrupts::received()` at its step boundaries and ends the run itself.
// Children are not affected: a caught signal is at its default again in a
// program we start, so git and hunkle still die of the signal the terminal
// sends to the whole process group.
//
// `interrupts` is abstract so that tests can interrupt a run at a chosen step
// without sending a signal (tests/support/fake_interrupts.h).
#pragma once

namespace carve::platform {

class interrupts {
 public:
  virtual ~interrupts() = default;
  // The number of the first interrupting signal received, or 0 while none
  // has been. Safe to call from any thread.
  virtual int received() const = 0;
};

// Catches SIGINT, SIGTERM and SIGHUP for the rest of the process's life,
// except a signal that was ignored when the program started (as `nohup`
// leaves SIGHUP, or a shell leaves SIGINT for a background job): that one
// stays ignored. Calling it again changes nothing. Only `main` calls it.
void catchInterrupts();

// What the handlers of catchInterrupts recorded; 0 when they were never
// installed.
class caughtInterrupts final : public interrupts {
 public:
  int received() const override;
};

// Never interrupted: for callers that do not stop early.
class noInterrupts final : public interrupts {
 public:
  int received() const override { return 0; }
};

}  // namespace carve::platform
