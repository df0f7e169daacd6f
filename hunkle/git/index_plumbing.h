// The index entry of one path and the blobs behind it, read and written
// through git's plumbing. Every index write of hunkle goes through
// `applyToIndex` here, with a patch made here or, for one hunk, by
// staging/one_process.cpp; the two exceptions are symbolic links and
// submodules, which staging/add.cpp hands to `git add`, and the save of the
// index as a tree (`git write-tree`, state/index_log.h).
//
// Reads: the stage-0 entry (`ls-files -s`), the entries under a directory or
// of a commit (`ls-files -s`, `ls-tree -r`), blobs (`cat-file --batch`), a
// text or the worktree file stored as a blob (`hash-object -w`), the mode
// `git add` would give a file. Writes go through `git apply --cached` only,
// with patches that name exactly what the entry holds now (its whole text,
// its blob id, or its absence): git applies one only while the entry still
// holds that, and otherwise leaves the index as it was; the write then
// reports `stale`, so a `git add` or another staging between hunkle's read
// and its write is refused, never overwritten.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.h"
#include "hunkle/git/git_commands.h"

namespace carve::hunkle {

struct indexEntry {
  bool present = false;
  bool unmerged = false;
  bool intentToAdd = false;  // known only from `git diff-files`
  std::string mode, oid;
};

// The stage-0 entry of `path`; `unmerged` when it has higher stages.
result<indexEntry> readEntry(const gitCommands& git, const std::string& path);

// One side of an entry: its mode and blob id.
struct entrySide {
  std::string mode, oid;
  bool operator==(const entrySide&) const = default;
};

// The side `entry` holds; none when the index has no entry.
std::optional<entrySide> sideOf(const indexEntry& entry);

// The side `entries` holds for `path`; none when it holds no such path.
std::optional<entrySide> entryOf(const std::map<std::string, entrySide>& entries,
                                 const std::string& path);

// A path's entry taken from its first side to its second (none: no entry).
using entryChange =
    std::pair<std::string, std::pair<std::optional<entrySide>, std::optional<entrySide>>>;

// HEAD's commit, or "" before the first commit (or when git cannot say).
std::string headCommit(const gitCommands& git);

// The stage-0 entries of the index under the directory `prefix` (git's
// "sub/dir/" form; empty: all), by repository path; unmerged paths are
// left out. One `git ls-files -s`.
result<std::map<std::string, entrySide>> indexEntries(const gitCommands& git,
                                                      const std::string& prefix);

// The entries of the commit `commit` under `prefix`, by repository path,
// submodule commits included: one `git ls-tree -r`. Empty for no commit.
result<std::map<std::string, entrySide>> commitEntries(const gitCommands& git,
                                                       const std::string& commit,
                                                       const std::string& prefix);

struct blob {
  bool found = false;
  std::string oid, content;
};

// The named objects through one `git cat-file --batch`; blobs only.
result<std::vector<blob>> readBlobs(const gitCommands& git, const std::vector<std::string>& names);

// `text` stored as a blob as it is (no filters); its id.
result<std::string> storeText(const gitCommands& git, std::string_view text);

// The worktree file `path` stored as `git add` would store it (filters and
// line-ending conversion applied); its id. Fails with git's complaint.
result<std::string> storeWorktreeFile(const gitCommands& git, const std::string& path);

// A patch that takes the entry of `path` from the text `from` to the text
// `to`, whole texts on both sides, so git applies it only to exactly `from`.
// `entry` says what `from` is: an entry's text, or none (absent or
// intent-to-add: then the patch creates the path with `newMode`). An empty
// `to` with `removes` deletes the entry.
std::string textPatch(const std::string& path, const indexEntry& entry, std::string_view from,
                      std::string_view to, bool removes, const std::string& newMode);

// A patch that takes the entry of `path` from blob `from` to blob `to` (the
// blob must be stored already), by ids alone: git applies it only when the
// entry holds `from`'s blob (or, without `from`, when there is no entry or an
// intent-to-add one). Without `to` it removes the entry.
std::string blobPatch(const std::string& path, const std::optional<entrySide>& from,
                      const std::optional<entrySide>& to);

// A patch that takes each entry of `changes` from its first side to its
// second (none: no entry) by blob ids alone, as `blobPatch` does for one;
// a change of type (a file becoming a symbolic link) is written as a
// removal and a new path, which git accepts in one patch.
std::string blobPatches(const std::vector<entryChange>& changes);

enum class written { done, stale };

// Applies `patch` to the index. `stale` when git refused it because the
// entry no longer holds what the patch was made against; other failures
// (a locked index, git's own errors) fail.
result<written> applyToIndex(const gitCommands& git, const std::string& patch);

// The mode a regular file gets in the index, as `git add` chooses it: the
// entry's `current` mode (empty for a new path) unless the executable bit
// says otherwise and core.fileMode lets it.
result<std::string> regularFileMode(const gitCommands& git, const std::string& current,
                                    bool executable);

}  // namespace carve::hunkle
