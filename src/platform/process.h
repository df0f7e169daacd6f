// Running child processes.
//
// `runProcess` starts one program, feeds it its standard input (the null
// device unless data is given), captures its output and waits for it to end.
// The program is named by its bare name and looked up on PATH by us, not by
// the C library: a match that only a relative PATH entry ("", ".", "bin")
// yields is refused as a failure to start, so a checkout can never plant a
// `git` that we run. No shell is involved; every argument is passed as is.
//
// `commandRunner` is the narrow interface the rest of git-carve uses, so that
// tests can replace it with a recording fake (tests/support/fake_runner.h).
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace carve::platform {

// How a child ended.
enum class processEnd {
  exited,         // exited normally; `code` is its exit status
  signaled,       // killed by a signal; `code` is the signal number
  failedToStart,  // not found, not executable, or the process not created
};

struct processResult {
  processEnd end = processEnd::failedToStart;
  int code = 0;
  // One line describing a failure ("exit status 3", "killed by signal 9",
  // "git: executable file not found in PATH"); empty on success.
  std::string description;
  // Standard output, or standard output and standard error interleaved as
  // written when they share one pipe.
  std::string output;
  // Standard error, when it is captured apart from standard output.
  std::string errorOutput;

  bool succeeded() const { return end == processEnd::exited && code == 0; }
};

struct processSpec {
  std::string program;  // bare name, looked up on PATH; or a path with a '/'
  std::vector<std::string> args;
  std::optional<std::string> input;  // standard input; nullopt: /dev/null
  enum class capture {
    combined,  // stdout and stderr share one pipe into `output`
    separate,  // stdout into `output`, stderr into `errorOutput`
    discard,   // both to /dev/null
  } outputs = capture::combined;
  // Variables set (or replaced) in the child's environment; the rest of the
  // environment is inherited unchanged.
  std::vector<std::pair<std::string, std::string>> environment;
  // Working directory of the child; empty: the current directory.
  std::string directory;
};

// Runs the child to its end and reports how it ended. Never throws.
processResult runProcess(const processSpec& child);

// How many processors this process may run on (its CPU affinity, which
// `taskset` and containers narrow), at least 1.
std::size_t usableProcessors();

// What git-carve needs of child processes: run a program with stdin from the
// null device and either capture its combined output or discard it.
class commandRunner {
 public:
  virtual ~commandRunner() = default;
  virtual processResult run(const std::string& program, const std::vector<std::string>& args,
                            bool captureOutput) = 0;
};

// The real runner, on top of runProcess.
class systemCommandRunner final : public commandRunner {
 public:
  processResult run(const std::string& program, const std::vector<std::string>& args,
                    bool captureOutput) override;
};

}  // namespace carve::platform
