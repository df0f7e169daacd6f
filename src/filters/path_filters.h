// The path filters given on the command line, the normal form of repository
// paths, and the cutting of the change lists down to the matching paths.
//
// Every argument is a filter: a plain path (that path and everything below
// it), a directory prefix written with a trailing `/`, a single dot (every
// path), or a pattern holding `*`, `?` or `[` (see pattern_match.h). Paths
// are compared in normal form: trimmed of white space, then lexically cleaned
// with `/` as the only separator, never consulting the file system.
// Comparisons are byte for byte and case-sensitive. Nothing here fails: a
// malformed pattern only loses its pattern test and still works as a literal
// path.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "preview/preview_decoding.h"
#include "text/repo_path.h"

namespace carve {

// One command-line path filter.
struct pathFilter {
  std::string raw;           // the trimmed argument, used as a pattern
  std::string cleaned;       // its normal form, used for the literal tests
  bool isDirPrefix = false;  // raw ends with `/` or cleaned is "."
};

// One filter per argument that is not blank, in argument order, duplicates
// kept. An empty list means that nothing is filtered.
std::vector<pathFilter> parsePathFilters(const std::vector<std::string>& args);

// The normal form of a repository path: trimmed, then cleaned. Never empty.
using text::normalizeRepoPath;

// Whether `filter` selects `normalizedPath` (a path already in normal form).
// A directory prefix selects its directory and what lies below it; any other
// filter first tries its pattern (when `raw` holds `*`, `?` or `[`), then
// selects the path equal to `cleaned` and what lies below it.
bool filterMatchesPath(const pathFilter& filter, std::string_view normalizedPath);

// Whether some filter selects `path` (in any form; it is put in normal form
// first). Always true for an empty list.
bool matchesAnyFilter(std::string_view path, const std::vector<pathFilter>& filters);

// The hunks that the filters keep, each with the raw text at its own position,
// both lists in input order and still paired. A hunk without a raw text at its
// position (a raw list shorter than the hunk list) is dropped, so the results
// always have the same length.
struct filteredHunks {
  std::vector<previewHunk> hunks;
  std::vector<std::string_view> rawHunks;
};
filteredHunks filterPreviewHunks(const std::vector<previewHunk>& hunks,
                                 const std::vector<std::string_view>& rawHunks,
                                 const std::vector<pathFilter>& filters);

// The paths whose normal form the filters select, unchanged and in input order.
std::vector<std::string> filterPaths(const std::vector<std::string>& paths,
                                     const std::vector<pathFilter>& filters);

}  // namespace carve
