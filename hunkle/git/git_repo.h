// The repository hunkle works in: where its work tree, index and state
// directory are, the file system its state is kept in, and the git commands
// it runs there.
//
// A `gitRepo` is the place plus the seam: it holds the `gitCommands` every
// unit reaches git through (the real `gitProcess` when opened, any other one
// a test gives it), so whatever takes a repository can be driven by a fake.
#pragma once

#include <chrono>
#include <memory>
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

class gitRepo final {
 public:
  // The repository of the current directory, as `git rev-parse` finds it,
  // running git through a `gitProcess` at its top that this value owns.
  // A plain ".git" directory above the current directory is found here
  // without starting git, through `env` and `files`; every other layout is
  // asked of git, run directly since no top is known yet. Fails with git's
  // own message (e.g. "not a git repository ...") when there is none.
  // `files` must outlive the result, which hands it on to the units that
  // keep hunkle's state.
  static result<gitRepo> open(const platform::environment& env, platform::fileSystem& files);

  // A repository whose places are known already, asked nothing, that runs
  // git through `commands` (which must outlive it): for tests.
  static gitRepo at(std::string top, std::string prefix, std::string stateDir,
                    platform::fileSystem& files, const gitCommands& commands,
                    std::string indexFile = "") {
    gitRepo repo(std::move(top), std::move(prefix), std::move(stateDir), files);
    repo.indexFile_ = std::move(indexFile);
    repo.commands_ = &commands;
    return repo;
  }

  // This repository, running git through `commands` (which must outlive
  // the result) in place of its own: for a test that records or refuses
  // the commands of a real repository.
  gitRepo through(const gitCommands& commands) const {
    gitRepo repo = *this;
    repo.commands_ = &commands;
    return repo;
  }

  // The git commands hunkle runs in this repository: the one way to git.
  const gitCommands& commands() const { return *commands_; }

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

 private:
  gitRepo(std::string top, std::string prefix, std::string stateDir, platform::fileSystem& files)
      : top_(std::move(top)),
        prefix_(std::move(prefix)),
        stateDir_(std::move(stateDir)),
        files_(&files) {}
  std::string top_, prefix_, stateDir_, indexFile_;
  platform::fileSystem* files_;
  std::chrono::milliseconds lockPatience_ = defaultLockPatience;
  // The gitProcess `open` made, shared by copies; none for `at`.
  std::shared_ptr<const gitCommands> owned_;
  const gitCommands* commands_ = nullptr;
};

}  // namespace carve::hunkle
