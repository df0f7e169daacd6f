// Work that is all staged, taken back out of the index so that it can be
// listed.
//
// `preview` lists what differs between the index and the work tree, so a
// change that is staged in full (`git add -A` before a run, or a run stopped
// after staging its last commit) would not be listed at all. When nothing
// under the current directory is unstaged, the index there holds exactly
// what the work tree holds, and returning each staged path's entry to
// HEAD's (a staged new file untracked again, a staged deletion an unstaged
// one) loses nothing: the change moves from the index to the work tree's
// side of the diff. This unit does that, for the current directory and
// below only, with one `git reset` (one index write under git's index.lock,
// so an interrupted call leaves the old index or the new one). An unborn
// HEAD counts as an empty tree.
//
// Paths whose work tree cannot be trusted to hold the staged content stay
// staged: entries marked skip-worktree or assume-unchanged (git does not
// compare them with the work tree), a staged submodule commit whose
// submodule is not checked out, and a staged deletion (or a staged
// submodule removal) whose path is still a file or a submodule in the work
// tree (`git rm --cached`). Unmerged paths never get here: preview refuses
// them first.
#pragma once

#include <string>
#include <vector>

#include "common/error.h"
#include "hunkle/git_repo.h"

namespace carve::hunkle {

// A staged path left as it is, and why ("skip-worktree").
struct keptStaged {
  std::string path;  // repository path
  std::string why;
};

struct takenBack {
  std::size_t paths = 0;         // entries returned to HEAD's
  std::vector<keptStaged> kept;  // staged changes left staged
};

// Returns every staged change under the current directory to HEAD's entry,
// except those the work tree may not hold, which are reported in `kept`.
// The caller has made sure that nothing there is unstaged. Fails with a git
// command's error (the index is then as it was), or with "the index is
// locked: PATH exists".
result<takenBack> takeBackStagedWork(const gitRepo& git);

// The one-line notice for `kept` (empty when nothing was kept), e.g.
// "2 staged changes stay staged, as the work tree may not hold them:
// a.txt (skip-worktree), lib (submodule not checked out)".
std::string keptNotice(const std::vector<keptStaged>& kept);

}  // namespace carve::hunkle
