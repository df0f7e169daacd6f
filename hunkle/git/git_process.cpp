// The real git: one process per command with hunkle's pinned options, and
// the wait for an index.lock another process holds (git_process.h).

#include "hunkle/git/git_process.h"

#include <algorithm>
#include <thread>

#include "text/utf8.h"

namespace carve::hunkle {
namespace {

// Options that keep the user's configuration out of what git prints.
const std::vector<std::string> pinned = {
    "-c", "core.quotePath=false",          "-c", "color.ui=never",
    "-c", "diff.suppressBlankEmpty=false", "-c", "diff.noprefix=false",
    "-c", "diff.mnemonicPrefix=false",     "-c", "core.fsmonitor=false",
};

}  // namespace

platform::processResult runPinnedGit(const std::string& directory,
                                     const std::vector<std::string>& args,
                                     std::optional<std::string> input,
                                     const std::string& indexFile) {
  platform::processSpec child;
  child.program = "git";
  // git accepts -c only ahead of the subcommand, so the pinned options come before the caller's
  // arguments.
  child.args = pinned;
  child.args.insert(child.args.end(), args.begin(), args.end());
  child.input = std::move(input);
  // Kept apart so that a warning does not land in the output that callers parse.
  child.outputs = platform::processSpec::capture::separate;
  child.environment = {{"GIT_OPTIONAL_LOCKS", "0"},
                       {"GIT_LITERAL_PATHSPECS", "1"},
                       {"LC_ALL", "C"},
                       {"GIT_DIFF_OPTS", ""}};
  if (!indexFile.empty()) child.environment.emplace_back("GIT_INDEX_FILE", indexFile);
  child.directory = directory;
  return platform::runProcess(child);
}

std::string firstComplaint(const platform::processResult& r) {
  // Trimming makes blank standard error count as none and skips leading blank lines, so the first
  // line has text.
  std::string_view err = text::trim(r.errorOutput);
  if (err.empty()) return r.description;
  return std::string(err.substr(0, err.find('\n')));
}

result<std::string> gitProcess::run(const std::vector<std::string>& args,
                                    std::optional<std::string> input, std::string* warnings) const {
  platform::processResult r = runPinnedGit(top_, args, std::move(input));
  // A failed run returns before warnings is written, so the caller's string keeps what it held.
  if (!r.succeeded()) return fail(gitFailure(args, firstComplaint(r)));
  if (warnings != nullptr) *warnings = std::move(r.errorOutput);
  return std::move(r.output);
}

// There is no retry here: a held lock on indexFile fails like any other error.
result<std::string> gitProcess::runOnIndex(const std::string& indexFile,
                                           const std::vector<std::string>& args,
                                           std::optional<std::string> input) const {
  platform::processResult r = runPinnedGit(top_, args, std::move(input), indexFile);
  if (!r.succeeded()) return fail(gitFailure(args, firstComplaint(r)));
  return std::move(r.output);
}

result<std::string> gitProcess::runLocked(const std::vector<std::string>& args,
                                          std::optional<std::string> input) const {
  using namespace std::chrono;
  // Fixed before the first attempt, so the time git spends running counts against the patience; a
  // patience of 0 still gives one attempt.
  const auto deadline = steady_clock::now() + lockPatience_;
  auto pause = milliseconds(10);
  while (true) {
    // input is copied, not moved, because a later attempt has to send it again.
    platform::processResult r = runPinnedGit(top_, args, input);
    if (r.succeeded()) return std::move(r.output);
    // git's own standard error, under LC_ALL=C: "fatal: Unable to create
    // '.../index.lock': File exists." is the one sign of a held index.
    const std::string& err = r.errorOutput;
    std::size_t at = err.find("index.lock");
    // Both texts must be present; any other failure returns at once without a retry.
    if (at == std::string::npos || err.find("File exists") == std::string::npos)
      return fail(gitFailure(args, firstComplaint(r)));
    const auto now = steady_clock::now();
    if (now >= deadline) {
      // Cuts out the path between the quotes on either side of "index.lock"; when one is missing,
      // the usual path under top_ is named.
      std::size_t open = err.rfind('\'', at), close = err.find('\'', at);
      std::string lock = open != std::string::npos && close != std::string::npos
                             ? err.substr(open + 1, close - open - 1)
                             : top_ + "/.git/index.lock";
      return fail(indexLockedError(lock));
    }
    // Pauses grow as 10, 20, 40, 80, 160, then 250 ms, each cut to the time left so that one more
    // attempt follows the deadline. With 100 ms of patience and instant runs they are 10, 20, 40,
    // then 30 in place of 80.
    std::this_thread::sleep_for(std::min<steady_clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, milliseconds(250));
  }
}

}  // namespace carve::hunkle
