// The rereading way of staging text: the file and its index entry read
// from git again, rather than taken from what the preview kept; the change
// found in the diff from BASE, and the whole new text rendered and written.
//
// Used for LINES, long anchors, and short names the one-process way
// (one_process.h) cannot stage. The worktree text comes from `git diff-files`,
// which converts it exactly as `git add` would; the diff BASE -> worktree
// from git (or as a kept diff, diff_cache.h). What is staged already comes
// from the staging record of the entry's blob (records.h), whichever way
// wrote it, else is read back from the text (selection.h). The new text is
// written with one `git apply --cached` of a patch whose preimage is the
// whole index text (or the entry's absence), so git writes it only while the
// index holds exactly what was read, and the record of the blob written is
// kept. The working tree is never written; on failure the index is left as
// it was.
#pragma once

#include "common/error.h"
#include "hunkle/git/git_repo.h"
#include "hunkle/staging/stage_request.h"

namespace carve::hunkle {

// Stages the text request `r` (LINES, or a hunk anchor); staging what is
// staged already changes nothing. Fails with "cannot stage FILE: REASON" or
// a git command's error.
status stageByRereading(const gitRepo& git, const stagingRequest& r);

}  // namespace carve::hunkle
