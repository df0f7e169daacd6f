// Reading `git diff-files -z --patch-with-raw` output.
//
// The raw records (modes, blob ids, status, path; one per changed index
// entry) come first, then the patch, one "diff --git" section per path (two
// for a type change, none for a change of stat data only). Sections are
// found by path, never by position.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace carve::hunkle {

struct rawEntry {
  std::string oldMode, newMode, oldOid, newOid;
  char status = 'M';  // 'U' for an unmerged path
  std::string path;
};

struct diffFilesOutput {
  std::vector<rawEntry> entries;
  std::map<std::string, std::vector<std::string_view>> sections;  // views into the output
};

// The records and the sections of `out`, which must outlive the result.
// Fails with "malformed diff-files output".
result<diffFilesOutput> parseDiffFiles(std::string_view out);

// The new blob id of a section's "index A..B" line; empty when there is none.
std::string newOidOf(std::string_view section);

// Whether the section reports a binary change.
bool isBinarySection(std::string_view section);

// The options of every diff hunkle reads: git's algorithm, `context` lines
// of context and hunks never merged, no colour, no external or
// text-converting driver, no renames, "a/" and "b/" prefixes, full blob ids.
std::vector<std::string> diffOptions(std::size_t context);

}  // namespace carve::hunkle
