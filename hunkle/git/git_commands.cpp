// The failures of hunkle's git commands, made and read by kind
// (git_commands.h).

#include "hunkle/git/git_commands.h"

namespace carve::hunkle {
namespace {

// What git's die() puts before the reason it stopped. git's standard error
// is read under LC_ALL=C (git_process.h), so the label is never translated:
// here, and only where git's own standard error is read, is text matched.
constexpr std::string_view fatalLabel = "fatal: ";

}  // namespace

error gitFailure(const std::vector<std::string>& args, std::string complaint) {
  std::string line = "git";
  for (const auto& a : args) line += " " + a;
  line += ": " + complaint;
  return commandFailedError(std::move(line), std::move(complaint));
}

std::optional<std::string> fatalReason(std::string_view said) {
  if (!said.starts_with(fatalLabel)) return std::nullopt;
  return std::string(said.substr(fatalLabel.size()));
}

std::string gitComplaint(const error& e) {
  const error* failed = e.find(errorKind::commandFailed);
  if (failed == nullptr) return e.message();
  return fatalReason(failed->raw()).value_or(e.message());
}

}  // namespace carve::hunkle
