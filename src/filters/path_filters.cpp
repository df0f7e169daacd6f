/*
 * Turns command-line arguments into filters and sifts lists of hunks and paths with them. Parsing
 * prepares the typed and the cleaned form once; each path is then put in normal form once and
 * tried against the filters until one selects it. Both list functions rely on matchesAnyFilter, so
 * an empty filter list keeps every path without a case of its own.
 */
#include "filters/path_filters.h"

#include <algorithm>

#include "filters/pattern_match.h"
#include "text/repo_path.h"
#include "text/utf8.h"

namespace carve {

std::vector<pathFilter> parsePathFilters(const std::vector<std::string>& args) {
  std::vector<pathFilter> filters;
  filters.reserve(args.size());
  for (const std::string& arg : args) {
    const std::string_view raw = text::trim(arg);
    // This also keeps back() below from reading an empty view.
    if (raw.empty()) continue;
    pathFilter f{std::string(raw), text::cleanPath(raw), false};
    f.isDirPrefix = raw.back() == '/' || f.cleaned == ".";
    filters.push_back(std::move(f));
  }
  return filters;
}

namespace {

// Whether `path` is `dir` or lies below it.
bool isAtOrBelow(std::string_view path, std::string_view dir) {
  // With dir "src", "src/a.c" is below it but "srcs/a.c" is not, because its character at index 3
  // is 's'. The size test keeps that index in range.
  return path == dir ||
         (path.size() > dir.size() && path.starts_with(dir) && path[dir.size()] == '/');
}

}  // namespace

bool filterMatchesPath(const pathFilter& filter, std::string_view normalizedPath) {
  if (filter.isDirPrefix)
    return filter.cleaned == "." || isAtOrBelow(normalizedPath, filter.cleaned);
  // A pattern that does not match falls through to the literal test, so "pages/[id].tsx" selects
  // both "pages/d.tsx" and the file with exactly that name.
  if (filter.raw.find_first_of("*?[") != std::string::npos) {
    // A malformed pattern counts as no match: the literal tests still apply.
    const result<bool> m = doublestarMatch(filter.raw, normalizedPath);
    if (m && *m) return true;
  }
  return isAtOrBelow(normalizedPath, filter.cleaned);
}

bool matchesAnyFilter(std::string_view path, const std::vector<pathFilter>& filters) {
  if (filters.empty()) return true;
  const std::string normalized = normalizeRepoPath(path);
  for (const pathFilter& f : filters)
    if (filterMatchesPath(f, normalized)) return true;
  return false;
}

filteredHunks filterPreviewHunks(const std::vector<previewHunk>& hunks,
                                 const std::vector<std::string_view>& rawHunks,
                                 const std::vector<pathFilter>& filters) {
  filteredHunks kept;
  const std::size_t paired = std::min(hunks.size(), rawHunks.size());
  kept.hunks.reserve(paired);
  kept.rawHunks.reserve(paired);
  for (std::size_t i = 0; i < paired; ++i) {
    if (!matchesAnyFilter(hunks[i].File, filters)) continue;
    kept.hunks.push_back(hunks[i]);
    // The views are copied, not their text, which must outlive the result.
    kept.rawHunks.push_back(rawHunks[i]);
  }
  return kept;
}

std::vector<std::string> filterPaths(const std::vector<std::string>& paths,
                                     const std::vector<pathFilter>& filters) {
  std::vector<std::string> kept;
  for (const std::string& path : paths)
    if (matchesAnyFilter(path, filters)) kept.push_back(path);
  return kept;
}

}  // namespace carve
