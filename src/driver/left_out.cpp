/*
 * Reports names withheld from the model and filters tracked changes with such names out of the
 * preview. leftOutTracked compacts the hunk list in place and returns entries marked as tracked.
 * leftOutLines turns entries of that type into text, giving files their own lines up to a limit
 * and gathering nested repositories into one closing line.
 */
#include "driver/left_out.h"

#include <algorithm>

#include "text/excerpt.h"
#include "text/split.h"
#include "text/utf8.h"

namespace carve {
namespace {

std::string fileLine(const leftOutName& name) {
  const std::string why = name.why == leftOutName::reason::notUTF8
                              ? "its name is not valid UTF-8"
                              : "its name begins or ends with white space";
  return (name.tracked ? "skipped changes of " : "skipped untracked file ") +
         text::quotedName(name.path) + ": " + why;
}

std::string repositoriesLine(const std::vector<const leftOutName*>& repositories) {
  std::vector<std::string> names;
  for (const leftOutName* r : repositories) names.push_back(text::quotedName(r->path));
  return "skipped nested repositories, which are not submodules: " +
         text::joinBounded(names, nestedRepositoriesNamed);
}

}  // namespace

std::vector<std::string> leftOutLines(const std::vector<leftOutName>& leftOut) {
  std::vector<std::string> lines;
  // Holds pointers into `leftOut`, which stays unchanged for the whole call, so no names are
  // copied.
  std::vector<const leftOutName*> repositories;
  std::size_t files = 0;
  for (const leftOutName& name : leftOut) {
    if (name.why == leftOutName::reason::nestedRepository) {
      repositories.push_back(&name);
      continue;
    }
    // The count goes on past the limit because the summary needs it: 13 files give 10 lines and
    // then "skipped 3 more".
    if (++files <= leftOutLinesShown) lines.push_back(fileLine(name));
  }
  if (files > leftOutLinesShown)
    lines.push_back("skipped " + std::to_string(files - leftOutLinesShown) +
                    " more files with such names");
  if (!repositories.empty()) lines.push_back(repositoriesLine(repositories));
  return lines;
}

std::vector<leftOutName> leftOutTracked(std::vector<previewHunk>& hunks,
                                        std::optional<std::vector<std::string_view>>& rawHunks) {
  std::vector<leftOutName> out;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < hunks.size(); ++i) {
    if (text::trim(hunks[i].File) != hunks[i].File) {
      // A file with several hunks is named once, by its first hunk that is not staged; the linear
      // search keeps first-seen order.
      if (!hunks[i].Staged && std::none_of(out.begin(), out.end(), [&](const leftOutName& n) {
            return n.path == hunks[i].File;
          }))
        out.push_back({hunks[i].File, leftOutName::reason::whiteSpaceAtEnd, true});
      continue;
    }
    // Skips moving an element onto itself while nothing has been dropped yet. With the middle one
    // of three hunks dropped, i = 2 moves into slot 1.
    if (kept != i) {
      hunks[kept] = std::move(hunks[i]);
      if (rawHunks && i < rawHunks->size()) (*rawHunks)[kept] = (*rawHunks)[i];
    }
    ++kept;
  }
  hunks.resize(kept);
  if (rawHunks && rawHunks->size() > kept) rawHunks->resize(kept);
  return out;
}

}  // namespace carve
