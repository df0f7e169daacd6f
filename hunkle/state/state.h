// hunkle's own state under the repository, as a whole: the lock that
// `preview`, `add` and `restore` hold while they read and write it, and the
// tidying that keeps it bounded.
//
// The state lies in `$(git rev-parse --git-path hunkle)`, and only the units
// of state/ write it: the kept preview ("preview", kept_preview.h), the
// staging records ("selections/", records.h), the kept diffs ("diffs/",
// diff_cache.h), the run's record ("run-start", "last-run",
// "last-run.journal", run_record.h), the log of saved indexes
// ("saved-indexes" and a passing "scratch-index", index_log.h) and the
// preview's clock ("clock", worktree_stamp.h). The lock is held on the
// file "hunkle.lock" beside that directory, which is made once and stays
// (platform/lock_file.h: the kernel keeps the lock and drops it when its
// holder ends, however it ends). Every command that touches the state takes
// it first, so two previews never hand out the same names and an `add` never
// reads a list that a preview is replacing. Each preview then drops what a
// new list of changes makes useless: the kept diffs and the records (both
// only ever a help to `add`, which reads the index text without them), and
// the temporary files of writes that died half way. So the state holds no
// more than one preview's worth.
#pragma once

#include <string>

#include "common/error.h"
#include "hunkle/git/git_repo.h"
#include "platform/files.h"
#include "platform/lock_file.h"

namespace carve::hunkle {

// The lock file for the state directory `stateDir`.
std::string stateLockPath(const std::string& stateDir);

// Holds the lock on the repository's hunkle state (a held lock that holds
// nothing when the repository has no state directory), waiting for
// git.lockPatience() while another hunkle holds it. Fails with "hunkle's
// state is locked: PATH is held by another hunkle" (kind busy) once that
// time is spent, or "cannot lock hunkle's state: cannot open PATH: REASON"
// (or "cannot lock PATH: REASON") when the lock file cannot be used.
result<platform::heldLock> lockState(const gitRepo& git);

// Drops the kept diffs, the records and any temporary file left in the
// state; failures are ignored. Called by `preview`, under the lock, once
// the new list is kept.
void tidyState(platform::fileSystem& files, const std::string& stateDir);

}  // namespace carve::hunkle
