// `hunkle add FILE --lines LINES` and `hunkle add FILE --anchor ANCHOR`.
//
// Stages exactly the named changes of one file and nothing else. For text,
// the new index content is computed here from git's blobs (the index blob,
// the blob BASE named in the request, and the worktree file as `git add`
// would store it) and written with `git hash-object` and
// `git update-index`; whole-file changes (binary, symlink, submodule, type
// change, filtered) are staged with `git add`. The working tree is never
// written. On failure the index is left as it was.
#pragma once

#include <string>
#include <string_view>

#include "common/error.h"
#include "hunkle/git_repo.h"

namespace carve::hunkle {

struct addRequest {
  std::string file;  // as given, relative to the current directory
  enum class by { lines, anchor } kind = by::lines;
  std::string value;  // the LINES or ANCHOR text
};

// Stages the request; staging what is already staged changes nothing.
// Fails with "cannot stage FILE: REASON" (or a git command's error).
status stageChange(const gitRepo& git, const addRequest& request);

}  // namespace carve::hunkle
