// Diffs from a base blob to a worktree text, kept once git has worked them
// out.
//
// Staging against BASE when the index has moved on needs the diff BASE ->
// worktree; git works it out in two more processes (storing the worktree
// text as a blob, then diffing the two blobs). Every call on a file after its
// first asks for the same pair while the worktree stays as it was, so `add`
// keeps the pair's change blocks, with the base text, under the repository's
// "hunkle/diffs" directory, named by the worktree text's blob id. A kept diff
// is used only when the base text hashes to the id it is kept under, that id
// begins with the requested BASE, the worktree text is the one it is named
// by, and its blocks fit both texts; otherwise git is asked as before. The
// diff options are fixed, so git's diff of two texts never changes. Entries
// are written atomically and never make an `add` fail. A preview starts a
// new set (the BASEs it names are the ones worth keeping), so the directory
// holds no more than one preview's worth. SHA-1 repositories only (the ids
// are computed here).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hunkle/git/unified_diff.h"
#include "platform/files.h"

namespace carve::hunkle {

// The kept diff from the blob that BASE `base` abbreviates to `worktree`.
// The base text is read into `baseText` (left empty when there is none); the
// diff views into it and into `worktree`, so both must stay as they are
// while it is used.
std::optional<fileDiff> readKeptDiff(const platform::fileSystem& files, const std::string& stateDir,
                                     std::string_view base, std::string_view worktree,
                                     std::string& baseText);

// Drops every kept diff; failures are ignored.
void forgetKeptDiffs(platform::fileSystem& files, const std::string& stateDir);

// Keeps `d` (lines of the base text -> lines of `worktree`), whose base text
// is `baseText`; failures are ignored.
void keepDiff(platform::fileSystem& files, const std::string& stateDir, std::string_view baseText,
              std::string_view worktree, const fileDiff& d);

}  // namespace carve::hunkle
