// The start of a run by its first `add`, and the notes of what each `add`
// of the run leaves (run_start.h).

#include "hunkle/staging/run_start.h"

#include <charconv>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hunkle/git/index_file.h"
#include "hunkle/git/index_plumbing.h"
#include "hunkle/git/paths.h"
#include "hunkle/state/index_log.h"
#include "hunkle/state/run_record.h"
#include "text/utf8.h"

namespace carve::hunkle {
namespace {

// The side the index holds for `path` now (none: no entry), read from the
// index file when it can tell for certain, without a git process, as every
// add of a run would otherwise pay one for its note; else asked of git.
// nullopt when neither can tell: the path is unmerged, or git failed.
std::optional<std::optional<entrySide>> entryNow(const gitRepo& git, const std::string& path,
                                                 std::size_t idBytes) {
  if (idBytes > 0 && !git.indexFile().empty())
    if (const std::optional<std::string> bytes = git.files().readFile(git.indexFile())) {
      const indexFileEntry e = readIndexEntry(*bytes, path, idBytes);
      if (e.result == indexFileEntry::outcome::absent) return std::optional<entrySide>();
      if (e.result == indexFileEntry::outcome::unmerged) return std::nullopt;
      if (e.result == indexFileEntry::outcome::found) {
        char mode[16];
        const auto end = std::to_chars(mode, mode + sizeof mode, e.mode, 8).ptr;
        return std::optional<entrySide>(entrySide{std::string(mode, end), e.oid});
      }
    }
  auto entry = readEntry(git.commands(), path);
  if (!entry || entry->unmerged) return std::nullopt;
  return sideOf(*entry);
}

// The take-back of `start`: every entry it returns to HEAD's.
std::vector<entryChange> takeBackOf(const runStart& start) {
  std::vector<entryChange> changes;
  for (const stagedPath& p : start.paths)
    if (p.takenBack) changes.push_back({p.path, {p.staged, p.head}});
  return changes;
}

// At most three paths, then "and N more".
std::string named(const std::vector<std::string>& paths) {
  std::string out;
  for (std::size_t i = 0; i < paths.size() && i < 3; ++i)
    out += (i > 0 ? ", " : "") + displayName(paths[i]);
  if (paths.size() > 3) out += " and " + std::to_string(paths.size() - 3) + " more";
  return out;
}

std::unexpected<error> moved(const stagingRequest& r, const std::vector<std::string>& paths) {
  return r.refuse("what was staged changed since the changes were listed (" + named(paths) + ")" +
                  std::string(listAgain));
}

// The prefix every staged path of `start` lies under: the directory the
// preview ran in, as far as the paths tell.
std::string commonDirectory(const runStart& start) {
  std::string common = start.paths.front().path;
  for (const stagedPath& p : start.paths) {
    std::size_t n = 0;
    while (n < common.size() && n < p.path.size() && common[n] == p.path[n]) ++n;
    common.resize(n);
  }
  const std::size_t slash = common.rfind('/');
  return slash == std::string::npos ? std::string() : common.substr(0, slash + 1);
}

// Whether a commit took every staged entry of `start` as it was: HEAD and
// the index hold each of them, so there is nothing left to take back.
result<bool> committedAsStaged(const gitRepo& git, const runStart& start, const std::string& head,
                               const std::map<std::string, entrySide>& index) {
  auto committed = commitEntries(git.commands(), head, commonDirectory(start));
  if (!committed) return std::unexpected(committed.error());
  for (const stagedPath& p : start.paths)
    if (entryOf(*committed, p.path) != p.staged || entryOf(index, p.path) != p.staged) return false;
  return true;
}

// The take-back: each entry the run takes back, from the side the preview
// saw staged to HEAD's, in one patch that git applies only while every one
// of them still holds that side.
status takeBack(const gitRepo& git, const stagingRequest& r, const runStart& start) {
  const auto changes = takeBackOf(start);
  if (changes.empty()) return {};
  auto w = applyToIndex(git.commands(), blobPatches(changes));
  if (!w) return std::unexpected(w.error());
  if (*w == written::done) return {};
  auto now = indexEntries(git.commands(), commonDirectory(start));
  std::vector<std::string> paths;
  for (const auto& [path, sides] : changes)
    if (!now || entryOf(*now, path) != sides.first) paths.push_back(path);
  return moved(r, paths.empty() ? std::vector<std::string>{changes.front().first} : paths);
}

}  // namespace

result<runBeginning> beginRun(const gitRepo& git, const stagingRequest& r) {
  runBeginning begun;
  if (git.stateDir().empty()) return begun;
  std::optional<runStart> start = readRunStart(git.files(), git.stateDir());
  if (!start || (r.shortName != 0 && !start->covers(r.shortName))) return begun;
  begun.lastRunBefore = readLastRunText(git.files(), git.stateDir());
  begun.start = start;
  if (start->paths.empty()) {
    if (status kept = keepLastRun(git.files(), git.stateDir(), *start); !kept)
      return std::unexpected(kept.error());
    dropRunStart(git.files(), git.stateDir());
    return begun;
  }
  const std::string head = headCommit(git.commands());
  auto index = indexEntries(git.commands(), commonDirectory(*start));
  if (!index) return std::unexpected(index.error());
  if (head != start->head) {
    auto taken = committedAsStaged(git, *start, head, *index);
    if (!taken) return std::unexpected(taken.error());
    if (!*taken)
      return r.refuse("HEAD moved since the changes were listed (from " +
                      (start->head.empty() ? std::string("no commit") : start->head.substr(0, 12)) +
                      " to " + (head.empty() ? std::string("no commit") : head.substr(0, 12)) +
                      ")" + std::string(listAgain));
    if (status kept = keepLastRun(git.files(), git.stateDir(), *start); !kept)
      return std::unexpected(kept.error());
    dropRunStart(git.files(), git.stateDir());
    return begun;
  }
  std::vector<std::string> changed;
  for (const stagedPath& p : start->paths) {
    const std::optional<entrySide> now = entryOf(*index, p.path);
    if (now != p.staged) changed.push_back(p.path);
  }
  if (!changed.empty()) return moved(r, changed);
  // Saved before anything changes. An index that cannot be saved (unmerged
  // entries elsewhere, say) is only refused when work is to be taken back:
  // what stays staged is still there, in the index, for the first commit.
  const bool takesBack = !takeBackOf(*start).empty();
  if (auto tree = saveIndexTree(git); tree) {
    start->savedTree = *tree;
    if (status logged = logSavedIndex(git, start->savedTree, start->head); !logged)
      return std::unexpected(logged.error());
  } else if (takesBack) {
    return r.refuse("the index could not be saved: " + tree.error().message());
  }
  if (status kept = keepLastRun(git.files(), git.stateDir(), *start); !kept)
    return std::unexpected(kept.error());
  if (status back = takeBack(git, r, *start); !back) return std::unexpected(back.error());
  begun.tookBack = takesBack;
  dropRunStart(git.files(), git.stateDir());
  return begun;
}

void undoBeginning(const gitRepo& git, const runBeginning& begun) {
  if (!begun.start) return;
  if (begun.tookBack) {
    std::vector<entryChange> back;
    for (const auto& [path, sides] : takeBackOf(*begun.start))
      back.push_back({path, {sides.second, sides.first}});
    auto w = applyToIndex(git.commands(), blobPatches(back));
    if (!w || *w != written::done) return;
  }
  (void)keepRunStart(git.files(), git.stateDir(), *begun.start);
  restoreLastRunText(git.files(), git.stateDir(), begun.lastRunBefore);
}

void noteEntryOf(const gitRepo& git, const stagingRequest& r) {
  if (r.shortName == 0 || git.stateDir().empty()) return;
  const std::optional<runStart> last = readLastRun(git.files(), git.stateDir());
  if (!last || !last->covers(r.shortName) || last->paths.empty()) return;
  // Object ids are as long as the saved tree's.
  const std::optional<std::optional<entrySide>> now =
      entryNow(git, r.path, last->savedTree.size() / 2);
  if (!now) return;
  (void)noteEntryLeft(git.files(), git.stateDir(), r.path, *now);
}

}  // namespace carve::hunkle
