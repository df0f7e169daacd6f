// `hunkle preview --all --json`: every unstaged change under the current
// directory as one JSON array.
//
// One object per text hunk (git's hunks with three lines of context, hunks
// never merged), per mode change, and per whole-file change (binary, symlink,
// submodule, type change, filtered, empty added or deleted file), ordered by
// path bytes and, within a file, mode item first, then hunks in file order.
// Untracked files and changes whose content did not change are not listed.
// The whole listing comes from one `git diff-files` call (plus one
// `git check-attr` call when text files changed).
#pragma once

#include <string>

#include "common/error.h"
#include "hunkle/git_repo.h"

namespace carve::hunkle {

// The JSON array, followed by a newline. Fails with "unmerged paths present"
// when the index holds a conflict under the current directory, or with the
// error of a git command.
result<std::string> previewAll(const gitRepo& git);

}  // namespace carve::hunkle
