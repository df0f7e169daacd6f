// Running git for hunkle, immune to the user's configuration.
//
// A `gitRepo` names the work tree of the current directory. Every command
// runs at the top of that tree with options pinned so that nothing in the
// user's configuration or environment changes what hunkle reads or writes:
// paths never quoted for non-ASCII, pathspecs literal, optional index writes
// off, the C locale, no GIT_DIFF_OPTS. Output is always captured, never
// inherited.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "hunkle/git/git_commands.h"
#include "platform/environment.h"
#include "platform/files.h"

namespace carve::hunkle {

// How long hunkle waits for a lock (its state lock, git's index.lock) when
// the environment does not say.
inline constexpr std::chrono::milliseconds defaultLockPatience{5000};

// The patience the environment gives: HUNKLE_LOCK_TIMEOUT_MS when it is a
// whole number of milliseconds from 0 to 86400000 (a day), written in
// decimal digits only; otherwise, also when it is unset, the default.
std::chrono::milliseconds lockPatience(const platform::environment& env);

class gitRepo final : public gitCommands {
 public:
  // The repository of the current directory, as `git rev-parse` finds it.
  // A plain ".git" directory above the current directory is found here
  // without starting git, through `env` and `files`; every other layout is
  // asked of git. Fails with git's own message (e.g. "not a git repository
  // ...") when there is none. `files` must outlive the result, which hands
  // it on to the units that keep hunkle's state.
  static result<gitRepo> open(const platform::environment& env, platform::fileSystem& files);

  // A repository whose places are known already, asked nothing: for callers
  // that stage through another `gitCommands` (tests).
  static gitRepo at(std::string top, std::string prefix, std::string stateDir,
                    platform::fileSystem& files, std::string indexFile = "") {
    gitRepo repo(std::move(top), std::move(prefix), std::move(stateDir), files);
    repo.indexFile_ = std::move(indexFile);
    return repo;
  }

  // The absolute top of the work tree, and the current directory below it
  // in git's form ("sub/dir/", or empty at the top).
  const std::string& top() const { return top_; }
  const std::string& prefix() const { return prefix_; }
  // Where hunkle may keep its own records: git's path for "hunkle" in the
  // repository directory, absolute.
  const std::string& stateDir() const { return stateDir_; }
  // The index file git reads, when hunkle may read it too: empty when
  // GIT_INDEX_FILE points git elsewhere.
  const std::string& indexFile() const { return indexFile_; }
  // The file system hunkle's state is kept in.
  platform::fileSystem& files() const { return *files_; }
  // How long a lock is waited for: lockPatience() of the environment `open`
  // was given; the default for `at`.
  std::chrono::milliseconds lockPatience() const { return lockPatience_; }

  // Succeeds when no merge, cherry-pick or revert waits to be committed in
  // this work tree. Otherwise fails with one line that names the operation
  // and how to finish or abort it, e.g. "a merge is in progress; commit it or
  // run git merge --abort first". A rebase that stopped is no such operation.
  status ensureNoOperationInProgress() const;

  // git in the work tree's top directory, with the options above pinned.
  // `runLocked` retries while git finds index.lock held, for lockPatience(),
  // then fails with "the index is locked: PATH exists".
  result<std::string> run(const std::vector<std::string>& args,
                          std::optional<std::string> input = std::nullopt,
                          std::string* warnings = nullptr) const override;
  result<std::string> runLocked(const std::vector<std::string>& args,
                                std::optional<std::string> input = std::nullopt) const override;
  // Like run, on the index file `indexFile` (an absolute path) in place of
  // the repository's: for a scratch index that no other process uses.
  result<std::string> runOnIndex(const std::string& indexFile, const std::vector<std::string>& args,
                                 std::optional<std::string> input = std::nullopt) const;

 private:
  gitRepo(std::string top, std::string prefix, std::string stateDir, platform::fileSystem& files)
      : top_(std::move(top)),
        prefix_(std::move(prefix)),
        stateDir_(std::move(stateDir)),
        files_(&files) {}
  std::string top_, prefix_, stateDir_, indexFile_;
  platform::fileSystem* files_;
  std::chrono::milliseconds lockPatience_ = defaultLockPatience;
};

}  // namespace carve::hunkle
