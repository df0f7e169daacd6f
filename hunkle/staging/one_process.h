// The one-process way of staging: a hunk staged from what the preview kept
// of it, in one git process.
//
// The rereading way (rereading.h) asks git for the whole file and the whole
// index text, and writes a patch of the whole text: its cost grows with the
// file. Most requests need none of that. While the worktree file still
// carries the stamp the preview took (worktree_stamp.h), the hunk the
// preview kept is what git would list now; the index entry is read from the
// index file (index_file.h); and when it is the blob the preview saw, or a
// blob an earlier add wrote (its staging record, records.h, says which rows
// of which hunks it holds), the rows to stage are known exactly. The hunk's
// part of the staged text, before and after, is rendered from the hunk's
// rows alone by the same rule as the whole text (selection.h), and applied
// with `git apply --cached` at the line the earlier hunks' staged rows moved
// it to, behind a guard that makes git check the entry's blob id first. So
// the result is byte for byte the rereading way's, and a change of the index
// between the read and the write is refused by git.
//
// Whenever a condition does not hold (no stamp or another one, an entry or
// index this reader does not know, a hunk at the end of a file without a
// final newline, no record, rows the hunk lacks, git refusing the write for
// any reason but another process holding the index), nothing is written and
// the caller takes the rereading way, which refuses or stages as it always
// did. When the entry holds the wanted text already, no git process runs at
// all.
//
// The staging record this way writes is the one the rereading way reads
// and writes, so the two can follow each other on one file. The record of
// the blob a call wrote is taken under the blob id the index holds right
// after git's write; hunkle's state lock keeps other hunkles out of that
// moment, not other git commands.
#pragma once

#include "common/error.h"
#include "hunkle/git/git_repo.h"
#include "hunkle/staging/stage_request.h"

namespace carve::hunkle {

enum class oneProcessOutcome { staged, leftToRereading };

// Stages the request the one-process way (`staged`, also when there was
// nothing to write), or leaves it to the rereading way (`leftToRereading`),
// having written nothing. Fails only when git could not write because
// another process holds the index (an error of kind busy: indexLockedError,
// git_commands.h).
result<oneProcessOutcome> stageInOneProcess(const gitRepo& git, const stagingRequest& request);

}  // namespace carve::hunkle
