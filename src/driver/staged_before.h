// Work staged before the run, as the run treats it.
//
// The preview lists staged work under the current directory as the run will
// carve it. Work that the run's first staging takes back out of the index
// is listed like unstaged work against HEAD, its hunks marked `WasStaged`.
// Work that stays staged (what `git add` of the work tree would not give
// back exactly) is a hunk marked `Staged`: it is in the index already, so
// the first commit takes it whatever the plan says; the model is shown it
// so that the first commit's message can tell of it, and the user is told
// of it in one line. A plan that names it anywhere neither fails nor stages
// anything else through it. Work staged outside the current directory is a
// hunk marked `Outside`.
//
// The run never takes back or commits staged work it was not asked about:
// staged work outside the current directory or the path filters stops it
// before the model is asked. And every ending that leaves the user's
// staging different from before says so, naming `hunkle restore`, which
// puts it back.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "filters/path_filters.h"
#include "planning/plan_records.h"
#include "preview/preview_decoding.h"

namespace carve {

// Whether the preview lists staged work that the run carves or leaves staged.
bool beganWithStagedWork(const std::vector<previewHunk>& hunks);

// The error that stops a run before the model is asked because work is
// staged outside its scope, naming at most five paths:
//   "staged changes outside the current directory: ../top.txt; commit or
//    unstage them (git restore --staged PATH), or run git carve from the
//    top of the work tree"
//   "staged changes outside the path filters: docs/d.md; commit or unstage
//    them (git restore --staged PATH), or name them in the filters"
// nullopt when all staged work lies inside. `filters` empty: no filters.
std::optional<std::string> stagedOutsideScope(const std::vector<previewHunk>& hunks,
                                              const std::vector<pathFilter>& filters);

// "Left staged for the first commit: a.txt, run.sh" (at most five files,
// then "and N more"); empty when no hunk is `Staged`.
std::string leftStagedLine(const std::vector<previewHunk>& hunks);

// `untracked` without the files the preview lists: a new file shown with
// its opening lines is offered as its object, and a staged deletion of a
// file still in the work tree (`git rm --cached`) is no untracked file to add.
std::vector<std::string> withoutListedFiles(std::vector<std::string> untracked,
                                            const std::vector<previewHunk>& hunks);

// The plan with every change that names a `Staged` hunk (by its anchor, by
// rows of it, or by its file alone when that file's first hunk is the staged
// one) staged by that hunk's anchor, and dropped from every commit after the
// first, where it would stage nothing; a commit left with no change by that
// is dropped as well. With `takenBackToo`, hunks marked `WasStaged` count as
// staged: a first commit with no change is made before anything takes that
// work back, so it holds it.
std::vector<proposedCommit> leftStagedFirst(std::vector<proposedCommit> plan,
                                            const std::vector<previewHunk>& hunks,
                                            bool takenBackToo = false);

// What a run that began with staged work did to it.
struct stagedWorkOutcome {
  bool touched = false;             // a change was staged: the index changed
  bool finished = false;            // every commit of the plan was made
  std::size_t made = 0;             // commits made
  std::set<std::string> committed;  // anchors of the objects staged whole into commits made
  // Files of `Staged` hunks whose first commit also staged a later change
  // of theirs: the version staged before the run is in no commit.
  std::vector<std::string> overtaken;
};

// The lines that tell how the run left the staging from before it (none
// when it began with none, or left the index as it was):
//   "staged before this run and not all committed: a.txt; hunkle restore
//    stages the rest again"
//   "the index is not as before this run (staged before it and not
//    committed: a.txt); hunkle restore puts it back"
//   "the version of a.txt staged before this run is in no commit: commit 1
//    took a later one; hunkle restore gets it back"
std::vector<std::string> stagingLeftLines(const std::vector<previewHunk>& hunks,
                                          const stagedWorkOutcome& outcome);

// The files (once each, in order) of `Staged` hunks for which `first`, the
// plan's first commit, also stages another change of the same file.
std::vector<std::string> overtakenInFirst(const proposedCommit& first,
                                          const std::vector<previewHunk>& hunks);

}  // namespace carve
