// The one way hunkle starts git: a command line in, standard output out.
//
// Every git process that lists or stages changes goes through this
// interface, reached through the `gitRepo` it belongs to: the preview's
// diffs, listings and attribute checks, add's reads and its index writes
// (the take-back of staged work by a run's first add among them), the saved
// index's write-tree on a scratch copy of the index, and restore's reads and
// its write. So listing and staging can be driven by a fake
// that records the commands and answers them, or that changes the index
// between two commands, without a repository. `gitProcess` is the real one;
// `forwardingGitCommands` is the base of one that wraps another and changes
// only some of its calls.
// Only finding the repository (`gitRepo::open`, before the work tree's top
// is known) runs git directly.
//
// Its failures are told apart by kind, never by their text: a git that
// ended unsuccessfully is a `gitFailure` (kind commandFailed, carrying what
// git said), an index another process holds is an `indexLockedError` (kind
// busy). Every implementation, fakes included, fails with these.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.h"

namespace carve::hunkle {

class gitCommands {
 public:
  virtual ~gitCommands() = default;

  // Runs `git ARGS` with `input` on standard input (none: the null device).
  // Returns standard output; fails with the gitFailure "git ARGS: FIRST LINE
  // OF STDERR" when git does not exit 0.
  // With `warnings`, git's standard error of a successful run is kept there.
  virtual result<std::string> run(const std::vector<std::string>& args,
                                  std::optional<std::string> input = std::nullopt,
                                  std::string* warnings = nullptr) const = 0;

  // Like run, for commands that write the index: while another process holds
  // index.lock it retries, for as long as the implementation waits
  // (gitProcess: the repository's lock patience, git_repo.h, 5000 ms unless
  // HUNKLE_LOCK_TIMEOUT_MS says otherwise), then fails with indexLockedError
  // (kind busy). The lock is never removed.
  virtual result<std::string> runLocked(const std::vector<std::string>& args,
                                        std::optional<std::string> input = std::nullopt) const = 0;

  // Like run, on the index file `indexFile` (an absolute path) in place of
  // the repository's: for a scratch index that no other process uses.
  virtual result<std::string> runOnIndex(const std::string& indexFile,
                                         const std::vector<std::string>& args,
                                         std::optional<std::string> input = std::nullopt) const = 0;
  // Whether `run` may be called from several threads at once. A fake that
  // records or answers its calls in order says no, and is called in order.
  virtual bool concurrent() const { return false; }
};

// Commands that hand every call to another `gitCommands`: the base of a
// test's git that records, counts or refuses some commands and runs the
// rest, overriding only what it changes. Its calls come one at a time
// (`concurrent` stays false), so an override needs no lock.
class forwardingGitCommands : public gitCommands {
 public:
  explicit forwardingGitCommands(const gitCommands& inner) : inner_(inner) {}

  result<std::string> run(const std::vector<std::string>& args,
                          std::optional<std::string> input = std::nullopt,
                          std::string* warnings = nullptr) const override {
    return inner_.run(args, std::move(input), warnings);
  }
  result<std::string> runLocked(const std::vector<std::string>& args,
                                std::optional<std::string> input = std::nullopt) const override {
    return inner_.runLocked(args, std::move(input));
  }
  result<std::string> runOnIndex(const std::string& indexFile, const std::vector<std::string>& args,
                                 std::optional<std::string> input = std::nullopt) const override {
    return inner_.runOnIndex(indexFile, args, std::move(input));
  }

 private:
  const gitCommands& inner_;
};

// runLocked's failure once another process has held the index file's lock
// `lock` for all of the wait: "the index is locked: LOCK exists", of kind
// busy.
inline error indexLockedError(const std::string& lock) {
  return busyError("the index is locked: " + lock + " exists");
}

// The failure of `git ARGS` that said `complaint` (the first line of its
// standard error, or how it ended when it wrote none): "git ARGS:
// COMPLAINT", of kind commandFailed, with the complaint as its raw().
error gitFailure(const std::vector<std::string>& args, std::string complaint);

// The reason git gave in `said`, a line of its standard error, when git
// stopped with "fatal: REASON"; nullopt for any other line.
std::optional<std::string> fatalReason(std::string_view said);

// What to tell a user of the failure `e`: git's reason without the command
// and "fatal: " before it, when a git command in `e`'s chain stopped with
// one; otherwise `e`'s whole text.
std::string gitComplaint(const error& e);

}  // namespace carve::hunkle
