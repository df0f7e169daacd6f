// A command runner for tests: records every call and replays scripted
// outcomes. A call with no scripted outcome succeeds with empty output.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/process.h"

namespace carve::testing {

struct recordedCall {
  std::string program;
  std::vector<std::string> args;
  bool captureOutput;

  // "program arg1 arg2", for readable assertions.
  std::string line() const;
};

class fakeCommandRunner final : public platform::commandRunner {
 public:
  // The next call whose program and arguments equal these gets `outcome`;
  // scripted outcomes for the same command are used in the order given, the
  // last one again for every later call.
  void script(std::string program, std::vector<std::string> args, platform::processResult outcome);

  platform::processResult run(const std::string& program, const std::vector<std::string>& args,
                              bool captureOutput) override;

  const std::vector<recordedCall>& calls() const { return calls_; }
  std::vector<std::string> callLines() const;

  // When set, called with each call once it is recorded and before its
  // outcome is returned: what happens while the command runs.
  std::function<void(const recordedCall&)> whileRunning;

 private:
  struct entry {
    std::string program;
    std::vector<std::string> args;
    std::vector<platform::processResult> outcomes;
    std::size_t used = 0;
  };
  std::vector<entry> scripts_;
  std::vector<recordedCall> calls_;
};

// Outcomes for scripting.
platform::processResult exitedWith(int code, std::string output = "");
platform::processResult killedBy(int signal, std::string output = "");
platform::processResult failedToStart(std::string description);

}  // namespace carve::testing
