#include "driver/left_out.h"

#include <algorithm>

#include "text/excerpt.h"

namespace carve {
namespace {

std::string fileLine(const leftOutName& name) {
  const std::string why = name.why == leftOutName::reason::notUTF8
                              ? "its name is not valid UTF-8"
                              : "its name begins or ends with white space";
  return "skipped untracked file " + text::quotedName(name.path) + ": " + why;
}

std::string repositoriesLine(const std::vector<const leftOutName*>& repositories) {
  std::string line = "skipped nested repositories, which are not submodules: ";
  const std::size_t named = std::min(repositories.size(), nestedRepositoriesNamed);
  for (std::size_t i = 0; i < named; ++i) {
    if (i != 0) line += ", ";
    line += text::quotedName(repositories[i]->path);
  }
  if (named < repositories.size())
    line += " and " + std::to_string(repositories.size() - named) + " more";
  return line;
}

}  // namespace

std::vector<std::string> leftOutLines(const std::vector<leftOutName>& leftOut) {
  std::vector<std::string> lines;
  std::vector<const leftOutName*> repositories;
  std::size_t files = 0;
  for (const leftOutName& name : leftOut) {
    if (name.why == leftOutName::reason::nestedRepository) {
      repositories.push_back(&name);
      continue;
    }
    if (++files <= leftOutLinesShown) lines.push_back(fileLine(name));
  }
  if (files > leftOutLinesShown)
    lines.push_back("skipped " + std::to_string(files - leftOutLinesShown) +
                    " more untracked files with such names");
  if (!repositories.empty()) lines.push_back(repositoriesLine(repositories));
  return lines;
}

}  // namespace carve
