// The lines that tell which files a run did not offer the model.
//
// git lists some names that could never be committed as the model would
// name them: a name with white space at an end (the plan's file names
// are trimmed, so ` notes.txt` would stage `notes.txt`), a name that is not
// UTF-8 (the model would see U+FFFD), and a nested repository (git would
// record a gitlink without a submodule); a tracked file's changes are left
// out for the first reason alone. The run leaves them out and says
// so, one short line each, before it asks the model; the user can rename
// them or add the repository as a submodule and run again.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "git/commands.h"
#include "preview/preview_decoding.h"

namespace carve {

// At most this many names are given a line of their own; the rest are counted.
inline constexpr std::size_t leftOutLinesShown = 10;
// At most this many nested repositories are named in their line.
inline constexpr std::size_t nestedRepositoriesNamed = 5;

// The lines for `leftOut`, in its order, without line breaks: one per file
//   skipped untracked file " notes.txt": its name begins or ends with white space
//   skipped untracked file "caf\xe9.txt": its name is not valid UTF-8
// (names as text::quotedName shows them), after `leftOutLinesShown` of them
// one line "skipped N more files with such names", then one line
// for every nested repository
//   skipped nested repositories, which are not submodules: "vendor/lib/", "x/"
// ending in "and N more" past `nestedRepositoriesNamed`. None when
// `leftOut` is empty.
std::vector<std::string> leftOutLines(const std::vector<leftOutName>& leftOut);

// Takes out of `hunks` (and `rawHunks`, kept in step) the changes of tracked
// files whose names begin or end with white space, which could never be
// staged under the name the model would give back, and returns those names,
// once each, as left out; their lines read
//   skipped changes of " notes.txt": its name begins or ends with white space
// A change of such a file left staged is taken out too, unnamed here: the
// first commit takes it anyway, and the line of changes left staged names
// it; one staged outside the run's scope has stopped the run before this.
std::vector<leftOutName> leftOutTracked(std::vector<previewHunk>& hunks,
                                        std::optional<std::vector<std::string_view>>& rawHunks);

}  // namespace carve
