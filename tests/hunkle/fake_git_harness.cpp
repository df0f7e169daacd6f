/*
 * Gives tests three ways to steer git through the command seam. The fake never starts git: it logs
 * each call and looks its answer up by command name. The other two note a call and pass it to the
 * implementation they wrap, one after failing a single chosen write, the other after running a
 * hook ahead of the first locked call. The seam's methods are const, so logs and one-shot state
 * are mutable, and a test reads the logs back afterwards.
 */
#include "fake_git_harness.h"

namespace carve::hunkletest {

// A separate "-c" takes its value with it, so {"-c", "a=b", "apply"} gives "apply". Any other
// leading option would itself be returned as the name; with nothing left the name is empty.
std::string gitCall::command() const {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "-c") {
      ++i;
      continue;
    }
    return args[i];
  }
  return "";
}

// Replaces whatever was scripted for this command before, a refusal included.
void fakeGit::answer(const std::string& command, std::string output) {
  answers_[command] = {true, std::move(output)};
}

void fakeGit::refuse(const std::string& command, std::string complaint) {
  answers_[command] = {false, std::move(complaint)};
}

// The hook runs before the lookup, so it can still change the script for the very call it is
// shown. A command with no script succeeds with empty output, which lets a test script just the
// commands whose output matters.
result<std::string> fakeGit::answerFor(gitCall call) const {
  if (beforeRun) beforeRun(call);
  calls_.push_back(call);
  auto found = answers_.find(call.command());
  if (found == answers_.end()) return std::string();
  if (found->second.ok) return found->second.text;
  return fail(hunkle::gitFailure(call.args, found->second.text));
}

result<std::string> fakeGit::run(const std::vector<std::string>& args,
                                 std::optional<std::string> input, std::string* warnings) const {
  if (warnings != nullptr) warnings->clear();
  return answerFor({args, std::move(input), false, ""});
}

result<std::string> fakeGit::runLocked(const std::vector<std::string>& args,
                                       std::optional<std::string> input) const {
  return answerFor({args, std::move(input), true, ""});
}

result<std::string> fakeGit::runOnIndex(const std::string& indexFile,
                                        const std::vector<std::string>& args,
                                        std::optional<std::string> input) const {
  return answerFor({args, std::move(input), false, indexFile});
}

namespace {

std::vector<std::string> commandsOf(const std::vector<gitCall>& calls) {
  std::vector<std::string> names;
  for (const auto& c : calls) names.push_back(c.command());
  return names;
}

}  // namespace

std::vector<std::string> fakeGit::commands() const {
  return commandsOf(calls_);
}

std::vector<gitCall> fakeGit::writes() const {
  std::vector<gitCall> out;
  for (const auto& c : calls_)
    if (c.locked) out.push_back(c);
  return out;
}

result<std::string> refusingGit::run(const std::vector<std::string>& args,
                                     std::optional<std::string> input,
                                     std::string* warnings) const {
  commands_.push_back(gitCall{args, std::nullopt, false, ""}.command());
  return forwardingGitCommands::run(args, std::move(input), warnings);
}

result<std::string> refusingGit::runLocked(const std::vector<std::string>& args,
                                           std::optional<std::string> input) const {
  commands_.push_back(gitCall{args, std::nullopt, true, ""}.command());
  // With no command name, the first locked call of any kind is refused. The flag is set before
  // failing, so a retry of the same write goes through to the wrapped git.
  if (!refused_ && (command_.empty() || commands_.back() == command_)) {
    refused_ = true;
    return fail(failure_);
  }
  return forwardingGitCommands::runLocked(args, std::move(input));
}

result<std::string> recordingGit::run(const std::vector<std::string>& args,
                                      std::optional<std::string> input,
                                      std::string* warnings) const {
  calls_.push_back({args, input, false, ""});
  return forwardingGitCommands::run(args, std::move(input), warnings);
}

result<std::string> recordingGit::runLocked(const std::vector<std::string>& args,
                                            std::optional<std::string> input) const {
  calls_.push_back({args, input, true, ""});
  // The exchange empties `before_` before the call, so the hook cannot run twice, even if it comes
  // back through this method.
  if (before_) std::exchange(before_, nullptr)();
  return forwardingGitCommands::runLocked(args, std::move(input));
}

result<std::string> refusingGit::runOnIndex(const std::string& indexFile,
                                            const std::vector<std::string>& args,
                                            std::optional<std::string> input) const {
  commands_.push_back(gitCall{args, std::nullopt, false, ""}.command());
  // Without a command name, scratch index runs are not refused. The flag is shared with runLocked,
  // so there is one refusal in all.
  if (!refused_ && !command_.empty() && commands_.back() == command_) {
    refused_ = true;
    return fail(failure_);
  }
  return forwardingGitCommands::runOnIndex(indexFile, args, std::move(input));
}

result<std::string> recordingGit::runOnIndex(const std::string& indexFile,
                                             const std::vector<std::string>& args,
                                             std::optional<std::string> input) const {
  calls_.push_back({args, input, false, indexFile});
  return forwardingGitCommands::runOnIndex(indexFile, args, std::move(input));
}

std::vector<std::string> recordingGit::commands() const {
  return commandsOf(calls_);
}

}  // namespace carve::hunkletest
