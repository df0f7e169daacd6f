// `hunkle restore`: the staging from before the last run put back where the
// run left it without.
//
// The last run is the one whose first `add` began it (run_start.h). For each
// path that was staged before it, or that one of its `add`s wrote, the entry
// before the run, the one the run left last and the one the index holds now
// decide:
//   - the index holds the entry from before the run: nothing to do;
//   - it holds something else than what the run left: the index changed
//     since, and the path is named and left alone;
//   - it holds what the run left, and the run took the path's staged work
//     back or made no commit of the path: the entry from before the run is
//     put back. So staged work the run took back and did not commit, or
//     committed only in part, is staged again, and what a failed commit
//     staged is unstaged again;
//   - otherwise a commit of the run holds the path, and the index stays.
// A version that was left staged and that no commit of the run holds (a
// commit took a later one) is named with the command that shows it from the
// saved index. Every entry put back is written in one `git apply --cached`
// that git applies only while each of them still holds what was read.
// A submodule commit is never written: it is named instead.
#pragma once

#include <string>
#include <vector>

#include "common/error.h"
#include "hunkle/git/git_repo.h"

namespace carve::hunkle {

// Puts back what the last run left without its staging; returns the lines
// that tell what was done and what was not, e.g. "put back the staging of
// a.txt and b.txt", "left alone, staged again since the run: c.txt". Fails
// with a git command's error, or "the index changed while it was put back:
// PATHS; run hunkle restore again"; the index is then as it was.
result<std::vector<std::string>> restoreLastRun(const gitRepo& git);

}  // namespace carve::hunkle
