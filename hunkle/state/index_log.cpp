// The index saved as a tree, and the log of saved indexes: the way back to
// each index a run changed (index_log.h).

#include "hunkle/state/index_log.h"

#include <chrono>
#include <ctime>
#include <string_view>
#include <vector>

#include "text/split.h"
#include "text/utf8.h"

namespace carve::hunkle {
namespace {

std::string utcNow() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm parts{};
  gmtime_r(&now, &parts);
  char text[32];
  const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return std::string(text, n);
}

}  // namespace

std::string savedIndexesPath(const std::string& stateDir) {
  return stateDir + "/saved-indexes";
}

result<std::string> saveIndexTree(const gitRepo& git) {
  if (git.indexFile().empty()) {
    // An index hunkle does not read itself: git may keep its cache of trees
    // in it, which changes no entry.
    auto tree = git.commands().runLocked({"write-tree"});
    if (!tree) return std::unexpected(tree.error());
    return std::string(text::trim(*tree));
  }
  const std::optional<std::string> bytes = git.files().readFile(git.indexFile());
  if (!bytes) return fail("cannot read " + git.indexFile());
  const std::string copy = git.stateDir() + "/scratch-index";
  if (status made = git.files().replaceFile(copy, *bytes); !made)
    return std::unexpected(made.error());
  auto tree = git.commands().runOnIndex(copy, {"write-tree"});
  git.files().removeAll(copy);
  if (!tree) return std::unexpected(tree.error());
  return std::string(text::trim(*tree));
}

status logSavedIndex(const gitRepo& git, const std::string& tree, const std::string& head) {
  const std::string path = savedIndexesPath(git.stateDir());
  const std::string old = git.files().readFile(path).value_or("");
  std::vector<std::string_view> lines = text::splitTerminated(old, '\n');
  std::erase(lines, std::string_view());
  const std::size_t drop =
      lines.size() + 1 > savedIndexesKept ? lines.size() + 1 - savedIndexesKept : 0;
  std::string out;
  for (std::size_t i = drop; i < lines.size(); ++i) {
    out += lines[i];
    out += '\n';
  }
  out += tree + " " + utcNow() + " " + (head.empty() ? std::string("-") : head) + "\n";
  return git.files().replaceFile(path, out);
}

}  // namespace carve::hunkle
