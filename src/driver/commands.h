// PROVISIONAL declarations (to be implemented with their doc comments):
// the shared command runner and the three repository queries.
#pragma once

#include <string>
#include <vector>

#include "common/error.h"
#include "platform/process.h"

namespace carve {

// Runs `program` with `args` (stdin from /dev/null) and returns its combined
// output, untrimmed. On an unsuccessful end or a failure to start, fails with
// "<program> <args joined by spaces>: <failure detail>".
result<std::string> runCommandOutput(platform::commandRunner& runner, const std::string& program,
                                     const std::vector<std::string>& args);

// Succeeds when the current directory is inside a git work tree.
status ensureGitRepo(platform::commandRunner& runner);

// The untracked, not ignored files, in git's order, git's quoted form decoded.
result<std::vector<std::string>> listUntrackedFiles(platform::commandRunner& runner);

// Whether git tracks `path`; an error only when git could not be started.
result<bool> isTrackedFile(platform::commandRunner& runner, const std::string& path);

}  // namespace carve
