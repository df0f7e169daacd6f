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
// A run that began with staged work sends whole files to the hunk tool too
// (stagingOptions). Nothing is ever unstaged: on failure whatever was staged
// stays staged.
// Every command runs through the given runner, one at a time, with its
// arguments as separate strings.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/error.h"
#include "filters/path_filters.h"
#include "planning/plan_records.h"
#include "platform/process.h"
#include "preview/preview_decoding.h"

namespace carve {

// What the model was shown: the preview's hunks and the untracked files it
// was offered, found by file in normal form (text/repo_path.h), indexed once
// per run.
class shownChanges {
 public:
  shownChanges(std::vector<previewHunk> hunks, const std::vector<std::string>& untracked);

  // Whether `file` is one of the untracked files or the file of a hunk.
  bool wasShown(std::string_view file) const;
  // The `Anchor`, exactly as listed, of the first hunk of `file` whose
  // anchor is not blank; "" when there is none.
  std::string firstAnchor(std::string_view file) const;
  // The hunk of `file` listed with exactly `anchor`, or nullptr.
  const previewHunk* hunkNamed(std::string_view file, std::string_view anchor) const;

 private:
  std::vector<previewHunk> hunks_;
  std::unordered_map<std::string, std::vector<std::size_t>> hunksByFile_;  // positions, in order
  std::unordered_set<std::string> untrackedFiles_;
};

// How changes are staged beyond the fixed ways.
struct stagingOptions {
  // A whole file (neither lines nor an anchor) that the preview lists goes
  // to the hunk tool by the preview's first anchor for it, an untracked one
  // too: a run that began with staged work leaves every write to the hunk
  // tool, whose first write takes that work back and which notes each write
  // for putting the staging back.
  bool wholeFilesByAnchor = false;
};

// Told the position in the commit (from 0) of each change just before it is
// staged, and then the number of changes once the last one is staged: a
// call with J > 0 says change J - 1 was staged.
using changeObserver = std::function<void(std::size_t)>;

// The anchors of the preview objects that a change staged whole.
using stagedNames = std::vector<std::string>;

// Makes one commit from `commit`, whose `Message` is already formatted and is
// given to git unchanged as one argument. `index` is the entry's position in
// the plan from 0; messages name the commit by `index` + 1. `shown` is what
// the model was shown (after the filters). Everything already in the index
// goes into the commit too. Returns, once the commit exists, the anchors of
// the preview objects its changes staged whole; otherwise an error: an empty
// message, a change that could not be staged, a failed `git diff --cached`,
// an empty index, or a failed commit.
result<stagedNames> applyCommit(int index, const proposedCommit& commit, const shownChanges& shown,
                                const std::vector<pathFilter>& filters,
                                platform::commandRunner& runner,
                                const changeObserver& beforeEachChange = {},
                                const stagingOptions& options = {});

// Stages one change (its file, lines and anchor trimmed before use). With
// `filters` not empty, a file that matches none of them is refused before any
// command runs. An untracked file is added whole only when it was shown.
// Returns the anchors of the preview objects the change staged whole (none
// for rows of a hunk, or a file the preview does not list), or an error that
// names the file and, for a failed command, wraps the runner's error.
result<stagedNames> stageChange(const proposedChange& change, const shownChanges& shown,
                                const std::vector<pathFilter>& filters,
                                platform::commandRunner& runner,
                                const stagingOptions& options = {});

// The `Anchor`, exactly as listed, of the first hunk whose file equals `file`
// once both are lexically cleaned and whose anchor is not blank; the empty
// string when there is none.
std::string findAnchorForFile(const std::vector<previewHunk>& hunks, std::string_view file);

}  // namespace carve
