// Records of what hunkle staged, so that identical lines stay told apart.
//
// Staged text alone cannot always say which lines were staged: with two added
// "}" lines, either one staged reads the same. After each write `add` keeps,
// under the repository's "hunkle/selections" directory and named by the new
// index blob id, the diff it staged against (hashes of its two texts) and
// the selection. A later `add` on that blob with the same diff takes the
// selection from the record, once it has checked that the selection renders
// the blob's text; without a usable record it reads the text back as before.
// Records are written atomically and never make an `add` fail. Each
// preview drops them all (state.h): a new list of changes is made against
// the index as it is, where nothing of its diffs is staged yet.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "hunkle/git/unified_diff.h"
#include "hunkle/staging/selection.h"
#include "platform/files.h"

namespace carve::hunkle {

// The selection recorded for blob `oid` over `d`, when there is one for this
// very diff and it renders `current`.
std::optional<selection> readRecord(const platform::fileSystem& files, const std::string& stateDir,
                                    std::string_view oid, const fileDiff& d,
                                    std::string_view current);

// Records `s` over `d` for blob `oid`; failures are ignored.
void writeRecord(platform::fileSystem& files, const std::string& stateDir, std::string_view oid,
                 const fileDiff& d, const selection& s);

// Drops every record; failures are ignored.
void forgetRecords(platform::fileSystem& files, const std::string& stateDir);

}  // namespace carve::hunkle
