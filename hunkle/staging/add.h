// `hunkle add FILE --lines LINES` and `hunkle add FILE --anchor ANCHOR`:
// the entry point of staging, and the staging of objects without rows.
//
// Stages exactly the named changes of one file and nothing else. The request
// is read once (stage_request.h). A change the preview left staged (anchor
// `BASE:staged`) is in the index already, and nothing is done; anything
// else goes one of three ways: a mode, deletion or whole-file anchor
// (binary, filtered, symbolic link, submodule) is staged here, checked
// against the entry and the worktree blob the preview saw and written by
// blob ids (symbolic links and submodules with `git add` once their entry
// is checked); a listed hunk goes the
// one-process way when it can (one_process.h); everything else, and whatever
// that way leaves, the rereading way (rereading.h). The working tree is
// never written. On failure the index is left as it was.
#pragma once

#include "common/error.h"
#include "hunkle/git/git_repo.h"
#include "hunkle/staging/stage_request.h"

namespace carve::hunkle {

// The way a request was staged: `oneProcess` from what the preview kept of
// a listed hunk (one_process.h: at most one git process, none when the entry
// held the wanted text already); `rereading` by reading the file and its
// entry from git again (rereading.h); `byAnchor` for an object without rows,
// checked against its entry and written by blob ids, or a change left
// staged, which needs nothing.
enum class addWay { oneProcess, rereading, byAnchor };

// Stages the request, running every git command through `git.commands()`;
// staging what is already staged changes nothing. Returns the way it took.
// Fails with "cannot stage FILE: REASON" (or a git command's error).
result<addWay> stageChange(const gitRepo& git, const addRequest& request);

}  // namespace carve::hunkle
