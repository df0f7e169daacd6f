// A stand-in for git behind hunkle's command seam: it records every command
// with its input and answers from a script, so staging can be driven without
// a repository, and it lets a test act between two commands (a `git add`
// landing between hunkle's read and its write).
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hunkle/git/git_commands.h"

namespace carve::hunkletest {

struct gitCall {
  std::vector<std::string> args;
  std::optional<std::string> input;
  bool locked = false;  // run as an index write
  std::string index;    // the scratch index it ran on; empty: the repository's
  // The git command's name: the first argument after the "-c NAME=VALUE"
  // options.
  std::string command() const;
};

class fakeGit final : public hunkle::gitCommands {
 public:
  // Every later call of `command` ("ls-files", "apply", ...) prints `output`
  // and succeeds; or fails with git's `complaint` ("error: ..."), as the
  // gitFailure gitProcess makes of it. Runs on a scratch index are answered
  // the same way.
  void answer(const std::string& command, std::string output);
  void refuse(const std::string& command, std::string complaint);

  // Called with each call before it is answered.
  std::function<void(const gitCall&)> beforeRun;

  result<std::string> run(const std::vector<std::string>& args,
                          std::optional<std::string> input = std::nullopt,
                          std::string* warnings = nullptr) const override;
  result<std::string> runLocked(const std::vector<std::string>& args,
                                std::optional<std::string> input = std::nullopt) const override;
  result<std::string> runOnIndex(const std::string& indexFile, const std::vector<std::string>& args,
                                 std::optional<std::string> input = std::nullopt) const override;

  const std::vector<gitCall>& calls() const { return calls_; }
  // The names of the commands run, in order ("diff-files", "apply").
  std::vector<std::string> commands() const;
  // The calls that wrote the index.
  std::vector<gitCall> writes() const;

 private:
  result<std::string> answerFor(gitCall call) const;
  struct scripted {
    bool ok = true;
    std::string text;
  };
  std::map<std::string, scripted> answers_;
  mutable std::vector<gitCall> calls_;
};

// Wraps real git: every command goes to `inner` and is recorded, and
// `beforeFirstWrite` (when given) runs once, just before the first index
// write, so a test can land a change between hunkle's read and its write.
class recordingGit final : public hunkle::forwardingGitCommands {
 public:
  explicit recordingGit(const hunkle::gitCommands& inner,
                        std::function<void()> beforeFirstWrite = nullptr)
      : forwardingGitCommands(inner), before_(std::move(beforeFirstWrite)) {}

  result<std::string> run(const std::vector<std::string>& args,
                          std::optional<std::string> input = std::nullopt,
                          std::string* warnings = nullptr) const override;
  result<std::string> runLocked(const std::vector<std::string>& args,
                                std::optional<std::string> input = std::nullopt) const override;
  result<std::string> runOnIndex(const std::string& indexFile, const std::vector<std::string>& args,
                                 std::optional<std::string> input = std::nullopt) const override;

  const std::vector<gitCall>& calls() const { return calls_; }
  // The names of the commands run, in order ("diff-files", "apply").
  std::vector<std::string> commands() const;

 private:
  mutable std::function<void()> before_;
  mutable std::vector<gitCall> calls_;
};

// Wraps real git: the first index write is not run but fails with
// `failure` as it stands (a refusal as gitProcess reports it, a gitFailure,
// or runLocked's indexLockedError); every other
// command goes to `inner`, runs on a scratch index too. Keeps the name of
// each command asked for. With `command` ("update-index"), the first index
// write of that command, or the first run of it on a scratch index, is the
// one refused.
class refusingGit final : public hunkle::forwardingGitCommands {
 public:
  refusingGit(const hunkle::gitCommands& inner, error failure, std::string command = "")
      : forwardingGitCommands(inner), failure_(std::move(failure)), command_(std::move(command)) {}

  result<std::string> run(const std::vector<std::string>& args,
                          std::optional<std::string> input = std::nullopt,
                          std::string* warnings = nullptr) const override;
  result<std::string> runLocked(const std::vector<std::string>& args,
                                std::optional<std::string> input = std::nullopt) const override;
  result<std::string> runOnIndex(const std::string& indexFile, const std::vector<std::string>& args,
                                 std::optional<std::string> input = std::nullopt) const override;

  const std::vector<std::string>& commands() const { return commands_; }

 private:
  error failure_;
  std::string command_;
  mutable bool refused_ = false;
  mutable std::vector<std::string> commands_;
};

}  // namespace carve::hunkletest
