// `hunkle add FILE --lines LINES` and `hunkle add FILE --anchor ANCHOR`.
//
// Stages exactly the named changes of one file and nothing else. For text,
// the new index content is computed here from git's blobs (the index blob,
// the blob BASE named in the request, and the worktree file as `git add`
// would store it) and written with one `git apply --cached` of a patch
// whose preimage is the whole index text (or the entry's absence), so git
// writes it only while the index holds exactly what was read. Whole-file
// changes (binary, filtered, mode, deletion) are checked against the entry
// and the worktree blob the preview saw and written by blob ids the same
// way; symbolic links and submodules are staged with `git add` once their
// entry is checked. The working tree is never written. On failure the index
// is left as it was.
#pragma once

#include <string>
#include <string_view>

#include "common/error.h"
#include "hunkle/git/git_commands.h"
#include "hunkle/git/git_repo.h"

namespace carve::hunkle {

struct addRequest {
  std::string file;  // as given, relative to the current directory
  enum class by { lines, anchor } kind = by::lines;
  std::string value;  // the LINES or ANCHOR text
};

// The way a request was staged: `oneProcess` from what the preview kept of
// a listed hunk (one_process.h: at most one git process, none when the entry
// held the wanted text already), `wholeFile` by reading the file and its
// entry from git.
enum class addWay { oneProcess, wholeFile };

// Stages the request; staging what is already staged changes nothing.
// Returns the way it took. Fails with "cannot stage FILE: REASON" (or a git
// command's error).
result<addWay> stageChange(const gitRepo& git, const addRequest& request);

// The same, with every git command run through `commands` (`git` only says
// where the repository and hunkle's state are).
result<addWay> stageChange(const gitRepo& git, const gitCommands& commands,
                           const addRequest& request);

}  // namespace carve::hunkle
