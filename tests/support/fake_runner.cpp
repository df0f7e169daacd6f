/*
 * Stands in for real processes by matching each call's program and exact arguments against
 * scripted entries. A call is logged, the hook runs, and then the matching entry supplies its next
 * outcome. The free functions build processResult values in the form runProcess gives them, so the
 * code under test can't tell the difference by `end` or `code`.
 */
#include "support/fake_runner.h"

namespace carve::testing {

std::string recordedCall::line() const {
  std::string s = program;
  // Arguments are not quoted, so {"a b"} and {"a", "b"} give the same line; compare `args` where
  // that matters.
  for (const auto& a : args) s += " " + a;
  return s;
}

void fakeCommandRunner::script(std::string program, std::vector<std::string> args,
                               platform::processResult outcome) {
  // One command has one entry, so a repeated script call extends its queue. A second entry would
  // never be reached, because run stops at the first match.
  for (auto& e : scripts_) {
    if (e.program == program && e.args == args) {
      e.outcomes.push_back(std::move(outcome));
      return;
    }
  }
  scripts_.push_back({std::move(program), std::move(args), {std::move(outcome)}, 0});
}

platform::processResult fakeCommandRunner::run(const std::string& program,
                                               const std::vector<std::string>& args,
                                               bool captureOutput) {
  calls_.push_back({program, args, captureOutput});
  // The script is searched after the hook returns, so the hook may still add an outcome for this
  // call.
  if (whileRunning) whileRunning(calls_.back());
  for (auto& e : scripts_) {
    if (e.program != program || e.args != args) continue;
    // Stays on the last outcome once the queue is used up. Subtracting 1 can't wrap round, as
    // script creates each entry with one outcome in it.
    const std::size_t i = e.used < e.outcomes.size() ? e.used : e.outcomes.size() - 1;
    ++e.used;
    // A copy, so that clearing the output for an uncaptured call leaves the scripted outcome whole
    // for later ones.
    platform::processResult r = e.outcomes[i];
    if (!captureOutput) r.output.clear();
    return r;
  }
  return exitedWith(0);
}

std::vector<std::string> fakeCommandRunner::callLines() const {
  std::vector<std::string> lines;
  for (const auto& c : calls_) lines.push_back(c.line());
  return lines;
}

platform::processResult exitedWith(int code, std::string output) {
  platform::processResult r;
  r.end = platform::processEnd::exited;
  r.code = code;
  r.output = std::move(output);
  // Status 0 leaves the description empty, as a real successful run does.
  if (code != 0) r.description = "exit status " + std::to_string(code);
  return r;
}

platform::processResult killedBy(int signal, std::string output) {
  platform::processResult r;
  r.end = platform::processEnd::signaled;
  r.code = signal;
  r.output = std::move(output);
  // Shorter than runProcess's own text, which adds the signal's name, as in "killed by signal 9
  // (Killed)".
  r.description = "killed by signal " + std::to_string(signal);
  return r;
}

platform::processResult failedToStart(std::string description) {
  platform::processResult r;
  // No exit status or signal exists here, so `code` keeps its default.
  r.end = platform::processEnd::failedToStart;
  r.description = std::move(description);
  return r;
}

}  // namespace carve::testing
