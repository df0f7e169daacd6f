// Staging and committing one entry of the commit plan.
//
// `applyCommit` stages the entry's changes one by one with `stageChange`,
// checks that the index holds something and records the commit with
// `git commit -m`. A change is staged in one of three ways: an untracked file
// with neither lines nor an anchor whole through `git add`; otherwise its
// lines through `hunkle add FILE --lines LINES`, and when that fails or no
// lines are given, one hunk through `hunkle add FILE --anchor ANCHOR`, the
// anchor taken from the change or else from the preview. Nothing is ever
// unstaged: on failure whatever was staged stays staged. Every command runs
// through the given runner, one at a time, with its arguments as separate
// strings.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "filters/path_filters.h"
#include "planning/plan_records.h"
#include "platform/process.h"
#include "preview/preview_decoding.h"

namespace carve {

// Makes one commit from `commit`, whose `Message` is already formatted and is
// given to git unchanged as one argument. `index` is the entry's position in
// the plan from 0; messages name the commit by `index` + 1. Everything already
// in the index goes into the commit too. Returns success once the commit
// exists; otherwise an error: an empty message, a change that could not be
// staged, a failed `git diff --cached`, an empty index, or a failed commit.
status applyCommit(int index, const proposedCommit& commit, const std::vector<previewHunk>& hunks,
                   const std::vector<pathFilter>& filters, platform::commandRunner& runner);

// Stages one change (its file, lines and anchor trimmed before use). With
// `filters` not empty, a file that matches none of them is refused before any
// command runs. Returns success once the change is staged, or an error that
// names the file and, for a failed command, wraps the runner's error.
status stageChange(const proposedChange& change, const std::vector<previewHunk>& hunks,
                   const std::vector<pathFilter>& filters, platform::commandRunner& runner);

// The `Anchor`, exactly as listed, of the first hunk whose file equals `file`
// once both are lexically cleaned and whose anchor is not blank; the empty
// string when there is none.
std::string findAnchorForFile(const std::vector<previewHunk>& hunks, std::string_view file);

}  // namespace carve
