// Changes the hunk tool left staged, as the run treats them.
//
// The preview lists a change that was staged before the run and could not
// be taken back out of the index as a hunk marked `Staged`. It is in the
// index already, so the first commit takes it whatever the plan says; the
// model is shown it so that the first commit's message can tell of it, and
// the user is told of it in one line. A plan that names it anywhere neither
// fails nor stages anything else through it.
#pragma once

#include <string>
#include <vector>

#include "planning/plan_records.h"
#include "preview/preview_decoding.h"

namespace carve {

// "Left staged for the first commit: a.txt, run.sh" (at most five files,
// then "and N more"); empty when no hunk is `Staged`.
std::string keptStagedLine(const std::vector<previewHunk>& hunks);

// `untracked` without the files of `Staged` hunks: a staged deletion of a
// file still in the work tree (`git rm --cached`) is no untracked file to
// add.
std::vector<std::string> withoutKeptStaged(std::vector<std::string> untracked,
                                           const std::vector<previewHunk>& hunks);

// The plan with every change that names a `Staged` hunk (by its anchor, by
// rows of it, or by its file alone when that file's first hunk is the staged
// one) staged by that hunk's anchor, and dropped from every commit after the
// first, where it would stage nothing; a commit left with no change by that
// is dropped as well.
std::vector<proposedCommit> keptStagedFirst(std::vector<proposedCommit> plan,
                                            const std::vector<previewHunk>& hunks);

}  // namespace carve
