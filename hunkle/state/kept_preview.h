// The objects of the last preview, kept under the repository by their short
// names.
//
// `preview` names every object it prints with a small decimal number, unique
// across the whole preview, and keeps, under the repository's "hunkle"
// directory, what each name stands for: the file's repository path and the
// anchor in its long form (the full index blob id the preview saw, the
// hunk's place and the hash of its changes). `add` looks a name up here, so
// the model never reads or copies blob ids. A hunk's record also keeps the
// hunk as git printed it and a stamp of the worktree file the preview read,
// so that `add` can stage it without asking git for the file again. Names continue from the
// previous preview's (they start again at 1 once three digits would not do and the first names are
// free), so a name from an earlier preview is refused, not taken for another hunk. One file,
// fixed-width records: a lookup opens it once and reads the header, one record and one stretch of
// text (the path and the hunk), whatever the size of the preview. Each record carries a checksum of
// its content. Callers hold hunkle's state lock (state.h) while they read or write it.
//
// The short forms of `add` (staging/notation.h) are made of these names: an
// anchor is a name, a selection a name and changed rows counted from 1 in the
// order the preview labels them. The one the preview prints for a hunk, all
// of its rows, is written here, beside the names it is made of; reading the
// short forms is the stager's business.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "platform/files.h"

namespace carve::hunkle {

struct keptObject {
  std::string path;    // repository path
  std::string anchor;  // long form, e.g. "9c1e…(40 hex):40,4:5d41ab2c"
  std::string rows;    // a hunk's header and rows as git printed them, or ""
  std::string stamp;   // the worktree file's stamp (worktree_stamp.h), or "" for none
};

// The first name the next preview of `count` objects gives, after the
// preview kept in `stateDir` (1 when none is kept or it cannot be read).
std::size_t firstName(const platform::fileSystem& files, const std::string& stateDir,
                      std::size_t count);

// Keeps `objects` under the names first, first + 1, ... in place of the
// previous preview, written atomically. Fails with "cannot keep the list of
// changes: REASON".
status keepPreview(platform::fileSystem& files, const std::string& stateDir, std::size_t first,
                   const std::vector<keptObject>& objects);
// The same, for objects held elsewhere.
status keepPreview(platform::fileSystem& files, const std::string& stateDir, std::size_t first,
                   const std::vector<const keptObject*>& objects);

// The short LINES that names every one of the `changedRows` rows of the
// hunk kept under `name`: "NAME:1-K", "NAME:1" for one row, "" for none.
std::string allRowsSelection(std::size_t name, std::size_t changedRows);

// What a lookup found: the object, or why there is none.
struct lookup {
  enum class outcome { found, missing, damaged, unknown } result = outcome::missing;
  keptObject object;
};

// The object kept under `name`. `unknown` when the kept preview has no such
// name (an earlier preview's name, or one it never gave).
lookup findKept(const platform::fileSystem& files, const std::string& stateDir, std::size_t name);

}  // namespace carve::hunkle
