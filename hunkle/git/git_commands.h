// The one way hunkle starts git: a command line in, standard output out.
//
// Every git process that lists or stages changes goes through this
// interface, reached through the `gitRepo` it belongs to: the preview's
// diffs and attribute checks, the take-back of staged work (its scratch
// index and its index write), add's reads and its index writes, and the
// saved index's write-tree. So listing and staging can be driven by a fake
// that records the commands and answers them, or that changes the index
// between two commands, without a repository. `gitProcess` is the real one;
// `forwardingGitCommands` is the base of one that wraps another and changes
// only some of its calls.
// Only finding the repository (`gitRepo::open`, before the work tree's top
// is known) runs git directly.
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
  // Returns standard output; fails with "git ARGS: FIRST LINE OF STDERR"
  // when git does not exit 0.
  // With `warnings`, git's standard error of a successful run is kept there.
  virtual result<std::string> run(const std::vector<std::string>& args,
                                  std::optional<std::string> input = std::nullopt,
                                  std::string* warnings = nullptr) const = 0;

  // Like run, for commands that write the index: while another process holds
  // index.lock it retries for about five seconds, then fails with
  // "the index is locked: PATH exists". The lock is never removed.
  virtual result<std::string> runLocked(const std::vector<std::string>& args,
                                        std::optional<std::string> input = std::nullopt) const = 0;

  // Like run, on the index file `indexFile` (an absolute path) in place of
  // the repository's: for a scratch index that no other process uses.
  virtual result<std::string> runOnIndex(const std::string& indexFile,
                                         const std::vector<std::string>& args,
                                         std::optional<std::string> input = std::nullopt) const = 0;
};

// Commands that hand every call to another `gitCommands`: the base of a
// test's git that records, counts or refuses some commands and runs the
// rest, overriding only what it changes.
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

// How runLocked's failure for an index another process holds begins.
inline constexpr std::string_view indexLockedText = "the index is locked: ";

// Whether `e` is that failure.
inline bool indexIsLocked(const error& e) {
  return e.message().starts_with(indexLockedText);
}

}  // namespace carve::hunkle
