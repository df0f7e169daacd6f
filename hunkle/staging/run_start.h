// The start of a run, made by its first `add`: the staged work taken back,
// after the index was saved; and the entry each `add` of the run leaves,
// noted for `restore`.
//
// A preview lists the changes as the run will carve them and keeps what the
// run begins with (run_record.h), but changes nothing. The first `add` of
// one of its names comes after the model answered: it checks that HEAD and
// every staged entry the preview saw are still as they were (what the run
// itself staged elsewhere since does not count), saves the index as a tree
// in the log of saved indexes (index_log.h), keeps the start as the last
// run, and returns the entries the preview found it may take back to HEAD's
// with one `git apply --cached` that git applies only while every one of
// them still holds what the preview saw. When HEAD moved on because a commit
// took every staged entry as it was (a first commit made before any `add`),
// there is nothing left to take back. Otherwise a moved HEAD or entry
// refuses the `add`, and nothing is changed.
#pragma once

#include <optional>
#include <string>

#include "common/error.h"
#include "hunkle/git/git_repo.h"
#include "hunkle/staging/stage_request.h"
#include "hunkle/state/run_record.h"

namespace carve::hunkle {

// Begins the run when the request is its first `add`: a short name of the
// preview that keeps a start, or a long form while one is kept; does nothing
// for a later one. Fails with "cannot stage FILE: HEAD moved since the changes were
// listed (from OLD to NEW); run git carve again", "cannot stage FILE: what
// was staged changed since the changes were listed (PATHS); run git carve
// again", or a git command's error; the index is then as it was.
struct runBeginning;
result<runBeginning> beginRun(const gitRepo& git, const stagingRequest& request);

// What beginRun changed, so that an `add` whose own staging then fails can
// leave everything as it was.
struct runBeginning {
  std::optional<runStart> start;             // the start, when this add began the run
  std::optional<std::string> lastRunBefore;  // the last run's record it replaced
  bool tookBack = false;                     // whether it wrote the take-back
};

// Undoes `begun`: the entries taken back staged again (only while each still
// holds HEAD's side), the start kept for the next `add`, the last run as it
// was. Failures are ignored: the take-back then stands, as after a run that
// stopped.
void undoBeginning(const gitRepo& git, const runBeginning& begun);

// Notes the entry the request's path holds now, when the request belongs to
// the last run and that run began with staged work. Failures are ignored:
// the note only helps `restore`.
void noteEntryOf(const gitRepo& git, const stagingRequest& request);

}  // namespace carve::hunkle
