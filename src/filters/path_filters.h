// PROVISIONAL declarations (to be implemented with their doc comments).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace carve {

struct pathFilter {
  std::string raw;      // the trimmed argument, used as a pattern
  std::string cleaned;  // its normal form, used for the literal tests
  bool isDirPrefix = false;
};

std::vector<pathFilter> parsePathFilters(const std::vector<std::string>& args);
// The path lexically cleaned, without trimming.
std::string cleanPath(std::string_view path);
// The path trimmed, then cleaned.
std::string normalizeRepoPath(std::string_view path);
bool matchesAnyFilter(std::string_view path, const std::vector<pathFilter>& filters);
bool filterMatchesPath(const pathFilter& filter, std::string_view normalizedPath);

}  // namespace carve
