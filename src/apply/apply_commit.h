// Staging and committing one entry of the commit plan.
//
// `applyCommit` stages the entry's changes one by one with `stageChange`,
// checks that the index holds something and records the commit with
// `git commit -m` (a long message through a file). A change is staged in one
// of three ways: an untracked file with neither lines nor an anchor whole
// through `git add`, and only when the model was shown that file; otherwise
// its lines through `hunkle add FILE --lines LINES`, and when that fails, the
// hunk its anchor names through
// `hunkle add FILE --anchor ANCHOR`. A change that gives neither lines nor an
// anchor is staged by the first anchor the preview lists for its file; a
// change whose lines were refused is never staged by a hunk it did not name.
// Nothing is ever unstaged: on failure whatever was staged stays staged.
// Every command runs through the given runner, one at a time, with its
// arguments as separate strings.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "filters/path_filters.h"
#include "planning/plan_records.h"
#include "platform/process.h"
#include "preview/preview_decoding.h"

namespace carve {

// Told the position in the commit (from 0) of each change just before it is
// staged.
using changeObserver = std::function<void(std::size_t)>;

// Makes one commit from `commit`, whose `Message` is already formatted and is
// given to git unchanged as one argument. `index` is the entry's position in
// the plan from 0; messages name the commit by `index` + 1. `hunks` and
// `untracked` are what the model was shown (after the filters). Everything
// already in the index goes into the commit too. Returns success once the
// commit exists; otherwise an error: an empty message, a change that could
// not be staged, a failed `git diff --cached`, an empty index, or a failed
// commit.
status applyCommit(int index, const proposedCommit& commit, const std::vector<previewHunk>& hunks,
                   const std::vector<std::string>& untracked,
                   const std::vector<pathFilter>& filters, platform::commandRunner& runner,
                   const changeObserver& beforeEachChange = {});

// Stages one change (its file, lines and anchor trimmed before use). With
// `filters` not empty, a file that matches none of them is refused before any
// command runs. An untracked file is added whole only when its normal form is
// that of one of `untracked` or of a file of `hunks`. Returns success once the
// change is staged, or an error that names the file and, for a failed
// command, wraps the runner's error.
status stageChange(const proposedChange& change, const std::vector<previewHunk>& hunks,
                   const std::vector<std::string>& untracked,
                   const std::vector<pathFilter>& filters, platform::commandRunner& runner);

// The `Anchor`, exactly as listed, of the first hunk whose file equals `file`
// once both are lexically cleaned and whose anchor is not blank; the empty
// string when there is none.
std::string findAnchorForFile(const std::vector<previewHunk>& hunks, std::string_view file);

}  // namespace carve
