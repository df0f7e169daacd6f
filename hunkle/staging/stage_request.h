// A request of `hunkle add`, read once: the file, what of it to stage, and
// what the preview kept for a short name.
//
// `add` takes the file and a LINES or ANCHOR text (notation.h), an
// `addRequest`. Here the file becomes a repository path, the text is parsed,
// and a short name is looked up in the kept preview (kept_preview.h) and
// checked against the file, once; every way of staging (add.cpp for objects
// without rows, one_process.h, rereading.h) then takes the one
// `stagingRequest`, and those that run several git commands on the file see
// it as a `target`. Also the refusals all of them share: "cannot stage
// FILE: REASON".
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "hunkle/git/git_repo.h"
#include "hunkle/staging/notation.h"
#include "hunkle/state/kept_preview.h"
#include "platform/files.h"

namespace carve::hunkle {

// What a refusal tells the user to do when the listed changes no longer
// match the repository.
inline constexpr std::string_view listAgain = "; run git carve again";

// A request as the command line gives it.
struct addRequest {
  std::string file;  // as given, relative to the current directory
  enum class by { lines, anchor } kind = by::lines;
  std::string value;  // the LINES or ANCHOR text
};

struct stagingRequest {
  std::string path;  // repository path
  std::string name;  // the file as the caller gave it
  std::string text;  // the LINES or ANCHOR text as given
  // Long LINES; or an anchor (long, or the one kept for a short name) with
  // the changed rows of its hunk to take (every row when none are named).
  std::optional<lineSpec> picked;
  std::optional<anchorSpec> anchor;
  std::vector<lineItem> rows;
  std::optional<std::string> base;  // the BASE named, when one is
  std::size_t shortName = 0;        // the short name it was given by, or 0
  std::optional<keptObject> kept;   // what the preview kept under that name

  // "cannot stage FILE: WHY".
  std::unexpected<error> refuse(std::string_view why) const;
  // The refusal when the index entry no longer holds what the selection was
  // computed against.
  std::unexpected<error> stagedChanged() const;
};

// One file being staged, as add.cpp and the rereading way see it: the
// repository, the request, and the seam every git command goes through.
struct target {
  const gitRepo& git;  // where the repository and hunkle's state are
  const stagingRequest& request;
  const gitCommands& cmd = git.commands();
  const std::string& path = request.path;

  // The request's refusals (stagingRequest::refuse, stagedChanged).
  std::unexpected<error> refuse(std::string_view why) const { return request.refuse(why); }
  std::unexpected<error> stagedChanged() const { return request.stagedChanged(); }
  // The worktree file at `path`, as worktreeFile below tells it.
  std::optional<platform::fileInfo> worktreeFile(bool followLinks) const;
};

// The request, parsed and, for a short name, looked up. Fails with "cannot
// stage FILE: REASON" (a path outside the work tree, a name the kept preview
// lacks or gives to another file, a damaged or missing list, rows asked of a
// change that has none) or the notation's own error.
result<stagingRequest> readStagingRequest(const gitRepo& git, const addRequest& request);

// The worktree file at repository path `path`, as the file system tells it
// (not following a final symbolic link unless `followLinks`); nullopt when
// there is none.
std::optional<platform::fileInfo> worktreeFile(const gitRepo& git, const std::string& path,
                                               bool followLinks);

}  // namespace carve::hunkle
