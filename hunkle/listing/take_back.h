// Staged work, and what a run will take back out of the index so that its
// changes can be listed and carved like any other.
//
// `preview` lists what differs between the index and the work tree, so a
// change that is staged (`git add` before a run, or a run stopped after
// staging) would not be listed. A run returns a staged entry under the
// current directory to HEAD's (a staged new file untracked again, a staged
// deletion an unstaged one) only when that loses nothing: when staging its
// work-tree path afresh, as `git add` would in this repository (its
// core.fileMode and core.symlinks, clean filters and end-of-line conversion,
// case folding, ignore rules), gives back the very entry that is staged, the
// same mode and the same blob. This unit finds out which entries those are,
// by doing exactly that in a scratch copy of the index: the repository's
// index and HEAD are only read. It also leaves, in a second scratch copy,
// the index as the run will have it once it took the work back, for the
// preview to list the changes from. An unborn HEAD counts as an empty tree.
//
// Everything else stays staged and goes into the run's first commit: a mode
// or a type the work tree cannot hold, a version the work tree has moved on
// from, a staged deletion of a file still there (`git rm --cached`), a staged
// addition that `git add` would refuse (an ignored path), entries marked
// skip-worktree or assume-unchanged (git does not compare them with the work
// tree, sparse checkouts included), every submodule commit and the
// .gitmodules beside one, a name the model could not be shown as it is
// (white space at an end; a new file whose name is not UTF-8), and a new file
// in a repository that hides untracked files. Intent-to-add entries are no
// staged content and are left alone. Staged work outside the current
// directory is named, never touched. Unmerged paths make the call fail.
//
// Nothing is taken back here: the run's first `add` does that (run_record.h
// keeps what it needs), once the model has answered.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "hunkle/git/git_repo.h"
#include "hunkle/state/run_record.h"

namespace carve::hunkle {

// A staged path left as it is, and why ("skip-worktree").
struct keptStaged {
  std::string path;  // repository path
  std::string why;
};

struct stagedWork {
  std::vector<stagedPath> paths;     // staged under the current directory, by path
  std::vector<keptStaged> kept;      // the ones left staged, and why, by path
  std::vector<std::string> outside;  // staged paths outside the current directory
  std::string head;                  // HEAD's commit, or "" before the first commit
  std::string base;                  // what staged work is compared with: HEAD or the empty tree
  std::string savedTree;             // the index as a tree, when anything is staged
  // A scratch index holding the index as the run will have it once the
  // work is taken back, to list the changes from; empty when that is the
  // repository's own index (nothing to take back). The caller removes it.
  std::string listingIndex;
  // Whether the repository hides untracked files, when it had to be asked.
  std::optional<bool> untrackedHidden;

  bool anyStaged() const { return !paths.empty() || !outside.empty(); }
};

// What is staged and what a run will take back. Costs one git command when
// nothing is staged. Fails with "unmerged paths present" or a git command's
// error; the index and HEAD are never written.
result<stagedWork> findStagedWork(const gitRepo& git);

// The one-line notice for `kept` (empty when nothing was kept), e.g.
// "2 staged changes stay staged and go into the first commit: a.txt
// (skip-worktree), lib (a submodule)".
std::string keptNotice(const std::vector<keptStaged>& kept);

}  // namespace carve::hunkle
