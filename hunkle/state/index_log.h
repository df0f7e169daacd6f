// The saved indexes: a way back to the index as it was before a preview
// changed it.
//
// Before `preview` takes staged work back out of the index, it writes the
// index as a tree object (`git write-tree`) and appends the tree's id and the
// time to the log "saved-indexes" in hunkle's state, which keeps the last
// `savedIndexesKept` lines. `git read-tree TREE` puts such an index back:
// every entry with its mode and object (files, symbolic links, submodule
// commits), without the stat data (git reads the files again) and without
// the flags of an entry (skip-worktree, assume-unchanged, intent-to-add; an
// intent-to-add entry is not in the tree at all). The tree is an object no
// ref points to, so `git gc` may prune it once it is older than
// gc.pruneExpire (two weeks unless configured).
#pragma once

#include <cstddef>
#include <string>

#include "common/error.h"
#include "hunkle/git/git_repo.h"

namespace carve::hunkle {

inline constexpr std::size_t savedIndexesKept = 50;

// The log's path in the state directory `stateDir`.
std::string savedIndexesPath(const std::string& stateDir);

// Writes the index as a tree and returns its id. Fails with git's error, for
// example while the index holds unmerged entries.
result<std::string> writeIndexTree(const gitRepo& git);

// Appends "TREE TIME" (TIME in UTC, "2027-01-02T19:41:46Z") to the log,
// dropping the oldest lines beyond `savedIndexesKept`. Fails with "cannot
// write PATH: REASON"; the log is then as it was.
status logSavedIndex(const gitRepo& git, const std::string& tree);

}  // namespace carve::hunkle
