// The saved indexes: a way back to the index as it was before a run changed
// it.
//
// Before the first `add` of a run that began with staged work changes the
// index, it saves the index as a tree object and appends its id, the time
// and HEAD's commit to the log "saved-indexes" in hunkle's state, which
// keeps the last `savedIndexesKept` lines. `git read-tree TREE` puts such an index back:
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

// The index as it is, saved as a tree from a copy of it (git write-tree
// would otherwise keep its cache of trees in the index file itself; it does
// so for an index hunkle does not read, GIT_INDEX_FILE's); its id. Fails
// with git's error, for example while the index holds unmerged entries.
result<std::string> saveIndexTree(const gitRepo& git);

// Appends "TREE TIME HEAD" (TIME in UTC, "2027-01-02T19:41:46Z"; HEAD the
// commit the index was staged on, "-" before the first commit) to the log,
// dropping the oldest lines beyond `savedIndexesKept`. Fails with "cannot
// write PATH: REASON"; the log is then as it was.
status logSavedIndex(const gitRepo& git, const std::string& tree, const std::string& head);

}  // namespace carve::hunkle
