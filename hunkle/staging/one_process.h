// Staging a hunk from what the preview kept of it, in one git process.
//
// The long way (add.cpp) asks git for the whole file and the whole index
// text, and writes a patch of the whole text: its cost grows with the file.
// Most requests need none of that. While the worktree file still carries the
// stamp the preview took (worktree_stamp.h), the hunk the preview kept is
// what git would list now; the index entry is read from the index file
// (index_file.h); and when it is the blob the preview saw, or a blob an
// earlier call of this kind wrote (its hunk record says which rows of which
// hunks it holds), the rows to stage are known exactly. The hunk's part of
// the staged text, before and after, is rendered from the hunk's rows alone
// by the same rule as the whole text (selection.h), and applied with
// `git apply --cached` at the line the earlier hunks' staged rows moved it
// to, behind a guard that makes git check the entry's blob id first. So the
// result is byte for byte the long way's, and a change of the index between
// the read and the write is refused by git.
//
// Whenever a condition does not hold (no stamp or another one, an entry or
// index this reader does not know, a hunk at the end of a file without a
// final newline, no record, rows the hunk lacks, git refusing the write for
// any reason but another process holding the index), nothing is written and
// the caller takes the long way, which refuses or stages as it always did.
// When the entry holds the wanted text already, no git process runs at all.
//
// Hunk records lie beside the selection records ("selections/hunks-OID"),
// are written atomically, never make an add fail, and go at each preview.
// The record of the blob a call wrote is taken under the blob id the index
// holds right after git's write; hunkle's state lock keeps other hunkles
// out of that moment, not other git commands.
#pragma once

#include <string>
#include <vector>

#include "common/error.h"
#include "hunkle/git/git_commands.h"
#include "hunkle/git/git_repo.h"
#include "hunkle/staging/notation.h"
#include "hunkle/state/kept_preview.h"

namespace carve::hunkle {

// A short-form request for a kept hunk.
struct keptHunkRequest {
  std::string path;            // repository path
  std::size_t name = 0;        // its short name
  const keptObject* kept;      // what the preview kept under the name
  const anchorSpec* anchor;    // the kept anchor, parsed
  std::vector<lineItem> rows;  // the rows named; every row when empty
};

enum class keptHunkOutcome { staged, longWay };

// Stages the request the short way (`staged`, also when there was nothing
// to write), or says the long way must (`longWay`). Fails only when git
// could not write because the index is locked (indexIsLocked).
result<keptHunkOutcome> stageKeptHunk(const gitRepo& git, const gitCommands& commands,
                                      const keptHunkRequest& request);

}  // namespace carve::hunkle
