// `hunkle restore`: the staging from before the last run put back
// (restore.h).

#include "hunkle/staging/restore.h"

#include <map>
#include <optional>
#include <set>
#include <utility>

#include "hunkle/git/index_plumbing.h"
#include "hunkle/git/paths.h"
#include "hunkle/state/run_record.h"
#include "text/utf8.h"

namespace carve::hunkle {
namespace {

using entries = std::map<std::string, entrySide>;

// Git writes a submodule entry with mode 160000. An absent side counts as no submodule.
bool isGitlink(const std::optional<entrySide>& side) {
  return side && side->mode.starts_with("16");
}

// "a.txt", "a.txt and b.txt", "a.txt, b.txt and c.txt", then "and N more"
// past five.
std::string listed(const std::vector<std::string>& paths) {
  std::string out;
  const std::size_t shown = std::min<std::size_t>(paths.size(), 5);
  for (std::size_t i = 0; i < shown; ++i) {
    // " and " joins the last two names only when no path is cut off: with six paths the five shown
    // are joined by commas, since " and 1 more" follows.
    if (i > 0) out += i + 1 == shown && shown == paths.size() ? " and " : ", ";
    out += displayName(paths[i]);
  }
  if (shown < paths.size()) out += " and " + std::to_string(paths.size() - shown) + " more";
  return out;
}

// One path as the last run began with it and left it.
struct pathState {
  std::optional<entrySide> before, head, left;  // index and HEAD before the run; what it left
  // Both stay false for a path found only in the journal: it had no staging of its own before the
  // run that could be missing from the commits.
  bool takenBack = false, leftStaged = false;
};

// Every path the last run began with or wrote, with its state.
std::map<std::string, pathState> statesOf(
    const runStart& last, const entries& startHead,
    const std::map<std::string, std::optional<entrySide>>& journal) {
  std::map<std::string, pathState> out;
  for (const stagedPath& p : last.paths) {
    pathState& s = out[p.path];
    s.before = p.staged;
    s.head = p.head;
    s.takenBack = p.takenBack;
    s.leftStaged = !p.takenBack;
    // What the run left if it wrote nothing more to the path; a journal entry replaces it below.
    s.left = p.takenBack ? p.head : p.staged;
  }
  for (const auto& [path, entry] : journal) {
    auto [it, added] = out.try_emplace(path);
    // A path missing from the run's starting list had nothing staged then, so its index entry was
    // the one in the starting HEAD.
    if (added) it->second.before = it->second.head = entryOf(startHead, path);
    it->second.left = entry;
  }
  return out;
}

// Whether a commit after `since` up to HEAD held the blob of `side` at `path`.
bool anyCommitHeld(const gitRepo& git, const std::string& since, const std::string& path,
                   const entrySide& side) {
  // Git lists the commits that add or remove this blob at the path, so a version committed and
  // later replaced is found too.
  std::vector<std::string> args = {"log", "--format=%H", "--find-object=" + side.oid};
  args.push_back(since.empty() ? "HEAD" : since + "..HEAD");
  args.push_back("--");
  args.push_back(path);
  auto out = git.commands().run(args);
  // A failed git log counts as held, so a version is reported as being in no commit only when git
  // really searched and found none.
  return !out || !text::trim(*out).empty();
}

struct plan {
  std::vector<entryChange> putBack;
  std::vector<std::string> changedSince, submodules, inNoCommit;
};

// Sorts each path by comparing its entry now with the one before the run and the one the run left.
// Say v1 was staged over v0 in HEAD and the run left v2. If the index still holds v2 and HEAD v0,
// v1 is put back. If HEAD has moved to v2, nothing is written, and v1 is reported unless some
// commit since held it. If the index holds v3, the path is left alone.
plan planOf(const gitRepo& git, const runStart& last, const std::map<std::string, pathState>& all,
            const entries& index, const entries& headNow) {
  plan p;
  for (const auto& [path, s] : all) {
    const std::optional<entrySide> now = entryOf(index, path);
    if (now == s.before) continue;
    // The entry is neither the old one nor the run's, so putting the old one back would overwrite
    // later staging.
    if (now != s.left) {
      p.changedSince.push_back(path);
      continue;
    }
    const std::optional<entrySide> committed = entryOf(headNow, path);
    // Once a commit has changed the path in HEAD, the old entry would show up as a staged change
    // against that commit. A path the run took back is restored even so.
    if (s.takenBack || committed == s.head) {
      // One submodule side is enough to keep the path out of the patch, whether it is the entry
      // now or the one before.
      if (isGitlink(now) || isGitlink(s.before))
        p.submodules.push_back(path);
      else
        p.putBack.push_back({path, {now, s.before}});
    } else if (s.leftStaged && s.before && committed != s.before &&
               !anyCommitHeld(git, last.head, path, *s.before)) {
      p.inNoCommit.push_back(path);
    }
  }
  return p;
}

// Writes `changes` in one patch; when git refuses it, names the paths whose
// entry moved meanwhile.
status putBack(const gitRepo& git, const std::vector<entryChange>& changes,
               const std::string& prefix) {
  if (changes.empty()) return {};
  // Git applies a patch whole or not at all, so one entry that moved leaves the others unwritten
  // too.
  auto w = applyToIndex(git.commands(), blobPatches(changes));
  if (!w) return std::unexpected(w.error());
  if (*w == written::done) return {};
  auto now = indexEntries(git.commands(), prefix);
  std::vector<std::string> moved;
  // The old side of each change is the entry planned from, so a path that differs from it now has
  // moved. If the index cannot be read again, all the paths are named.
  for (const auto& [path, sides] : changes)
    if (!now || entryOf(*now, path) != sides.first) moved.push_back(path);
  return fail("the index changed while it was put back: " + listed(moved) +
              "; run hunkle restore again");
}

std::vector<std::string> linesOf(const plan& p, const runStart& last) {
  std::vector<std::string> lines;
  std::vector<std::string> put;
  for (const entryChange& c : p.putBack) put.push_back(c.first);
  if (!put.empty()) lines.push_back("put back the staging of " + listed(put));
  if (!p.changedSince.empty())
    lines.push_back("left alone, staged again since the run: " + listed(p.changedSince));
  if (!p.submodules.empty())
    lines.push_back("left alone, a submodule (stage it with git add): " + listed(p.submodules));
  // These get a line each, as the command printed for recovery takes a single path.
  for (const std::string& path : p.inNoCommit)
    lines.push_back("the version of " + displayName(path) +
                    " staged before the run is in no commit: git show " + last.savedTree + ":" +
                    displayName(path) + " prints it");
  if (lines.empty()) lines.push_back("nothing to put back: the index is as the run left it");
  return lines;
}

}  // namespace

// Reads the run's record, its journal, the index and both HEADs before anything is written, so the
// plan rests on one reading and a failed read changes nothing. The report is built only after the
// write succeeded, so its "put back" line is true when printed.
result<std::vector<std::string>> restoreLastRun(const gitRepo& git) {
  const std::optional<runStart> last =
      git.stateDir().empty() ? std::nullopt : readLastRun(git.files(), git.stateDir());
  if (!last) return std::vector<std::string>{"nothing to put back: no run is recorded"};
  if (last->paths.empty())
    return std::vector<std::string>{"nothing to put back: the last run began with nothing staged"};
  const auto journal = readJournal(git.files(), git.stateDir());
  auto startHead = commitEntries(git.commands(), last->head, "");
  if (!startHead) return std::unexpected(startHead.error());
  const std::map<std::string, pathState> all = statesOf(*last, *startHead, journal);
  auto index = indexEntries(git.commands(), "");
  if (!index) return std::unexpected(index.error());
  auto headNow = commitEntries(git.commands(), "HEAD", "");
  if (!headNow) headNow = entries();  // no commit yet
  const plan p = planOf(git, *last, all, *index, *headNow);
  if (status done = putBack(git, p.putBack, ""); !done) return std::unexpected(done.error());
  return linesOf(p, *last);
}

}  // namespace carve::hunkle
