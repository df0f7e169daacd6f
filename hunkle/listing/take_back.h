// Staged work, taken back out of the index so that it can be listed.
//
// `preview` lists what differs between the index and the work tree, so a
// change that is staged (`git add` before a run, or a run stopped after
// staging) would not be listed. This unit returns a staged entry under the
// current directory to HEAD's (a staged new file untracked again, a staged
// deletion an unstaged one) only when that loses nothing: when staging its
// work-tree path afresh, as `git add` would in this repository (its
// core.fileMode and core.symlinks, clean filters and end-of-line conversion,
// case folding, ignore rules), gives back the very entry that is staged, the
// same mode and the same blob. That is checked per entry by doing exactly
// that in a scratch copy of the index. An unborn HEAD counts as an empty
// tree.
//
// Everything else stays staged: a mode or a type the work tree cannot hold,
// a version the work tree has moved on from, a staged deletion of a file
// still there (`git rm --cached`), a staged addition that `git add` would
// refuse (an ignored path), entries marked skip-worktree or
// assume-unchanged (git does not compare them with the work tree, sparse
// checkouts included), a staged submodule commit whose submodule is not
// checked out. Intent-to-add entries are no staged content and are left
// alone. Unmerged paths make the whole call fail before anything changes.
//
// Before it changes the index it saves the index as a tree (index_log.h).
// The change itself is one index write under git's index.lock, so an
// interrupted call leaves the old index or the new one.
#pragma once

#include <string>
#include <vector>

#include "common/error.h"
#include "hunkle/git/git_repo.h"

namespace carve::hunkle {

// A staged path left as it is, and why ("skip-worktree").
struct keptStaged {
  std::string path;  // repository path
  std::string why;
};

struct takenBack {
  std::size_t paths = 0;         // entries returned to HEAD's
  std::vector<keptStaged> kept;  // staged changes left staged, by path
  std::string savedTree;         // the tree the index was saved as, or ""
  std::string base;              // what the staged work was compared with: HEAD or the empty tree
};

// Returns every staged change under the current directory to HEAD's entry
// where that is exact, and reports the others in `kept`. Costs one git
// command when nothing is staged there. Fails with "unmerged paths present",
// with a git command's error (the index is then as it was), or with "the
// index is locked: PATH exists".
result<takenBack> takeBackStagedWork(const gitRepo& git);

// The one-line notice for `kept` (empty when nothing was kept), e.g.
// "2 staged changes stay staged and go into the first commit: a.txt
// (skip-worktree), lib (submodule not checked out)".
std::string keptNotice(const std::vector<keptStaged>& kept);

}  // namespace carve::hunkle
