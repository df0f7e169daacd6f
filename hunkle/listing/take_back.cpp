// Staged work found, and the take-back a run will make settled from git's
// own listing of it (take_back.h).

#include "hunkle/listing/take_back.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>

#include "hunkle/git/diff_files.h"
#include "hunkle/git/index_plumbing.h"
#include "hunkle/git/path_groups.h"
#include "hunkle/git/paths.h"
#include "hunkle/listing/new_files.h"
#include "text/repo_path.h"
#include "text/split.h"
#include "text/utf8.h"

namespace carve::hunkle {
namespace {

namespace fs = std::filesystem;

// The options of every comparison of an index with a tree here: raw records,
// no renames, submodule commits compared, intent-to-add entries not counted
// as staged content.
std::vector<std::string> compared(std::string tree) {
  return {"diff-index",
          "--cached",
          "-z",
          "--raw",
          "--no-renames",
          "--ignore-submodules=none",
          "--ita-invisible-in-index",
          std::move(tree)};
}

// What is staged in the whole repository, as raw records (HEAD side old,
// index new), compared with HEAD or, before the first commit, the empty tree.
struct staged {
  std::string output;
  std::vector<rawEntry> entries;
};

status stagedChanges(const gitRepo& git, staged& now, stagedWork& out) {
  out.base = "HEAD";
  auto diff = git.commands().run(compared(out.base));
  if (!diff) {
    out.head = headCommit(git.commands());
    if (!out.head.empty()) return std::unexpected(diff.error());
    auto empty = git.commands().run({"hash-object", "-t", "tree", "--stdin"}, std::string());
    if (!empty) return std::unexpected(empty.error());
    out.base = std::string(text::trim(*empty));
    diff = git.commands().run(compared(out.base));
    if (!diff) return std::unexpected(diff.error());
  }
  now.output = std::move(*diff);
  auto parsed = parseDiffFiles(now.output);
  if (!parsed) return std::unexpected(parsed.error());
  now.entries = std::move(parsed->entries);
  if (!now.entries.empty() && out.base == "HEAD") out.head = headCommit(git.commands());
  return {};
}

// The index entries in scope, as `git ls-files -t -v` lists them.
struct scopeEntries {
  std::string listed;                   // git's output, which `paths` points into
  std::vector<std::string_view> paths;  // every entry's path
  // The tags other than 'H': 'S' or 's' skip-worktree, another lower-case
  // letter assume-unchanged.
  std::map<std::string, char> tags;
};

status listIndex(const gitRepo& git, scopeEntries& out) {
  auto listed = git.commands().run(withScope({"ls-files", "-z", "-t", "-v"}, git.prefix()));
  if (!listed) return std::unexpected(listed.error());
  out.listed = std::move(*listed);
  for (std::string_view record : text::splitTerminated(out.listed, '\0')) {
    if (record.size() <= 2) continue;
    out.paths.push_back(record.substr(2));
    if (record[0] != 'H') out.tags[std::string(record.substr(2))] = record[0];
  }
  return {};
}

bool absent(std::string_view mode) {
  return mode.find_first_not_of('0') == std::string_view::npos;
}

bool isGitlink(const rawEntry& e) {
  return e.oldMode.starts_with("16") || e.newMode.starts_with("16");
}

// What decides, before any comparison, that an entry stays staged.
struct stayRules {
  const std::map<std::string, char>& tags;
  bool untrackedHidden = false;
};

// Why `e` stays staged before any comparison: git does not compare it with
// the work tree, `git add` cannot be asked about it, or the run could not
// offer it again as it is. Empty otherwise.
std::string whyStaysAtOnce(const gitRepo& git, const rawEntry& e, const stayRules& rules) {
  if (auto t = rules.tags.find(e.path); t != rules.tags.end()) {
    if (t->second == 'S' || t->second == 's') return "skip-worktree";
    if (t->second >= 'a' && t->second <= 'z') return "assume-unchanged";
  }
  if (isGitlink(e)) return "a submodule";
  const bool added = absent(e.oldMode);
  if (const auto why = text::whyNameUnshown(e.path)) {
    if (*why == text::unshownName::whiteSpaceAtEnd)
      return "its name begins or ends with white space";
    if (added) return "its name is not valid UTF-8";
  }
  if (added && rules.untrackedHidden) return "untracked files are hidden in this repository";
  const bool there = git.files().info((fs::path(git.top()) / e.path).string(), false).has_value();
  if (absent(e.newMode)) return there ? "file still in the work tree" : "";
  return there ? "" : "deleted in the work tree";
}

std::optional<entrySide> side(std::string_view mode, std::string_view oid) {
  if (absent(mode)) return std::nullopt;
  return entrySide{std::string(mode), std::string(oid)};
}

// Splits the staged entries into those under the current directory, ready
// to be sorted, and the paths outside it.
std::vector<const rawEntry*> inScope(const gitRepo& git, const staged& now, stagedWork& out) {
  std::vector<const rawEntry*> scope;
  for (const rawEntry& e : now.entries) {
    if (e.path.starts_with(git.prefix()))
      scope.push_back(&e);
    else
      out.outside.push_back(e.path);
  }
  return scope;
}

// Sorts the entries in scope into those left staged at once and the candidates for
// the take-back. A submodule left staged keeps the .gitmodules that
// describes it staged beside it.
result<std::vector<const rawEntry*>> candidatesOf(const gitRepo& git,
                                                  const std::vector<const rawEntry*>& scope,
                                                  const scopeEntries& index, stagedWork& out) {
  stayRules rules{index.tags};
  if (std::any_of(scope.begin(), scope.end(),
                  [](const rawEntry* e) { return absent(e->oldMode); })) {
    rules.untrackedHidden = untrackedFilesHidden(git);
    out.untrackedHidden = rules.untrackedHidden;
  }
  std::vector<const rawEntry*> candidates;
  bool gitlinkStays = false;
  for (const rawEntry* e : scope) {
    if (std::string why = whyStaysAtOnce(git, *e, rules); !why.empty()) {
      gitlinkStays |= isGitlink(*e);
      out.leftStaged.push_back({e->path, std::move(why)});
    } else {
      candidates.push_back(e);
    }
  }
  if (gitlinkStays)
    std::erase_if(candidates, [&](const rawEntry* e) {
      if (e->path != ".gitmodules") return false;
      out.leftStaged.push_back({e->path, "it describes a staged submodule"});
      return true;
    });
  return candidates;
}

// Why what `git add` of the work tree would stage, `worktree`, is not the
// staged entry `staged`; empty when it is.
std::string whyDiffers(const entrySide& staged, const entrySide& worktree) {
  if (worktree == staged) return "";
  if (worktree.mode.substr(0, 2) != staged.mode.substr(0, 2))
    return staged.mode.starts_with("12") ? "a symbolic link the work tree does not hold"
                                         : "a type the work tree does not hold";
  if (worktree.oid == staged.oid) return "mode " + staged.mode + " the work tree does not hold";
  return "the work tree holds another version";
}

// The two settings that decide the mode `git add` stages, asked of git only
// when a staged entry needs them.
class modeRules {
 public:
  explicit modeRules(const gitRepo& git) : git_(git) {}

  // The mode `git add` gives a work-tree file of `kind` (a regular file,
  // executable or not, or a symbolic link) where the entry before it has
  // `before` (empty for a new path).
  result<std::string> modeFor(const std::string& before, bool link, bool executable) {
    if (link) {
      auto symlinks = setting(symlinks_, "core.symlinks");
      if (!symlinks) return std::unexpected(symlinks.error());
      return *symlinks ? std::string("120000") : before.empty() ? "100644" : before;
    }
    if (before.starts_with("12")) {  // a symbolic link the work tree holds as a file
      auto symlinks = setting(symlinks_, "core.symlinks");
      if (!symlinks) return std::unexpected(symlinks.error());
      if (!*symlinks) return before;
    }
    auto fileMode = setting(fileMode_, "core.fileMode");
    if (!fileMode) return std::unexpected(fileMode.error());
    if (!*fileMode && before.starts_with("100")) return before;
    return std::string(executable && *fileMode ? "100755" : "100644");
  }

 private:
  result<bool> setting(std::optional<bool>& cached, const std::string& key) {
    if (cached) return *cached;
    auto value = git_.commands().run({"config", "--type=bool", "--default=true", "--get", key});
    if (!value) return std::unexpected(value.error());
    cached = text::trim(*value) == "true";
    return *cached;
  }

  const gitRepo& git_;
  std::optional<bool> fileMode_, symlinks_;
};

// What `git add` would stage for the work-tree file of `path` once the
// entry is `before` (HEAD's side; empty for a new path): its blob `oid`
// as git lists it, and the mode git gives it.
result<entrySide> addedEntry(const gitRepo& git, modeRules& modes, const std::string& path,
                             const std::string& before, std::string oid) {
  const std::optional<platform::fileInfo> file =
      git.files().info((fs::path(git.top()) / path).string(), false);
  if (!file) return fail("gone from the work tree");
  const bool link = file->type == platform::fileInfo::kind::symlink;
  auto mode = modes.modeFor(before, link, file->ownerExecutable);
  if (!mode) return std::unexpected(mode.error());
  return entrySide{*mode, std::move(oid)};
}

// Lists the changes under the current directory as the run will carve
// them, once it took the staged work back, into `out.headListing`: HEAD (or
// the empty tree) against the work tree, through the index, so that git
// reads a file only when its stat data says it changed. For a path nothing
// is staged for, it is the change from the index to the work tree. `paths`
// are all it can report, the index's entries and HEAD's that the index
// lacks; many of them are listed in parts at once.
status listAgainstBase(const gitRepo& git, const std::vector<std::string_view>& paths,
                       stagedWork& out) {
  std::vector<std::string> args = {"diff-index", "-z", "--patch-with-raw",
                                   "--ignore-submodules=dirty"};
  for (auto& o : diffOptions(3)) args.push_back(std::move(o));
  args.push_back(out.base);
  const auto groups = listingGroups(git.commands(), paths, git.prefix());
  auto outputs = std::make_shared<std::vector<std::string>>();
  auto parsed = listInParts(git.commands(), args, groups, *outputs);
  if (!parsed) return std::unexpected(parsed.error());
  out.headListing = std::move(*parsed);
  out.headListingOutput = std::move(outputs);
  return {};
}

// Settles from the listing, for the candidates that HEAD has (modified or
// deleted), which come back exactly; returns the ones that do not, with
// why.
result<std::vector<leftStagedPath>> settleTracked(const gitRepo& git, modeRules& modes,
                                                  const std::vector<const rawEntry*>& tracked,
                                                  const diffFilesOutput& listing) {
  std::vector<leftStagedPath> left;
  std::map<std::string, const rawEntry*> byPath;
  for (const rawEntry& e : listing.entries) byPath[e.path] = &e;
  for (const rawEntry* e : tracked) {
    const auto found = byPath.find(e->path);
    const rawEntry* l = found == byPath.end() ? nullptr : found->second;
    std::string why;
    if (absent(e->newMode)) {  // a staged deletion: the file must be gone
      if (l == nullptr || l->status != 'D') why = "file still in the work tree";
    } else if (l != nullptr && l->status == 'D') {
      why = "deleted in the work tree";
    } else {
      // Unlisted: the work tree holds HEAD's blob.
      std::string oid = e->oldOid;
      if (auto section = listing.sections.find(e->path); section != listing.sections.end())
        if (std::string listedOid = newOidOf(section->second.back()); !listedOid.empty())
          oid = std::move(listedOid);
      auto added = addedEntry(git, modes, e->path, e->oldMode, std::move(oid));
      if (!added) return std::unexpected(added.error());
      why = whyDiffers({e->newMode, e->newOid}, *added);
    }
    if (!why.empty()) left.push_back({e->path, std::move(why)});
  }
  return left;
}

// Settles, for the candidates HEAD lacks (staged new files), which come
// back exactly: git must list them as untracked once they are taken back
// (not ignored) and stage the staged blob and mode again. Returns the ones
// that do not, with why, and names the others in `out`.
result<std::vector<leftStagedPath>> settleAdded(const gitRepo& git, modeRules& modes,
                                                const std::vector<const rawEntry*>& added,
                                                stagedWork& out) {
  std::vector<leftStagedPath> left;
  if (added.empty()) return left;
  std::vector<std::string> args = {"ls-files",           "-z", "--cached", "--ignored",
                                   "--exclude-standard", "--"};
  std::string paths;
  for (const rawEntry* e : added) {
    args.push_back(e->path);
    paths += e->path + '\n';
  }
  auto ignored = git.commands().run(args);
  if (!ignored) return std::unexpected(ignored.error());
  std::set<std::string_view> ignoredPaths;
  for (std::string_view p : text::splitTerminated(*ignored, '\0')) ignoredPaths.insert(p);
  auto hashed = git.commands().run({"hash-object", "--stdin-paths"}, paths);
  if (!hashed) return std::unexpected(hashed.error());
  const std::vector<std::string_view> oids = text::splitTerminated(*hashed, '\n');
  if (oids.size() != added.size()) return fail("malformed hash-object output");
  for (std::size_t i = 0; i < added.size(); ++i) {
    const rawEntry& e = *added[i];
    std::string why = "git add leaves it out";
    if (!ignoredPaths.contains(e.path)) {
      auto entry = addedEntry(git, modes, e.path, "", std::string(oids[i]));
      if (!entry) return std::unexpected(entry.error());
      why = whyDiffers({e.newMode, e.newOid}, *entry);
    }
    if (why.empty())
      out.newFilesBack.push_back(e.path);
    else
      left.push_back({e.path, std::move(why)});
  }
  return left;
}

}  // namespace

result<stagedWork> findStagedWork(const gitRepo& git) {
  stagedWork out;
  staged now;
  if (status listed = stagedChanges(git, now, out); !listed) return std::unexpected(listed.error());
  const std::vector<const rawEntry*> scope = inScope(git, now, out);
  if (scope.empty()) return out;
  for (const rawEntry* e : scope)
    if (e->status == 'U') return fail("unmerged paths present");
  scopeEntries index;
  if (status listed = listIndex(git, index); !listed) return std::unexpected(listed.error());
  auto sorted = candidatesOf(git, scope, index, out);
  if (!sorted) return std::unexpected(sorted.error());
  std::vector<const rawEntry*> tracked, added;
  for (const rawEntry* e : *sorted) (absent(e->oldMode) ? added : tracked).push_back(e);
  // An index with unmerged entries elsewhere cannot be saved as a tree by
  // the run's first add: then everything stays.
  const bool unmerged = std::any_of(now.entries.begin(), now.entries.end(),
                                    [](const rawEntry& e) { return e.status == 'U'; });
  if (unmerged) {
    for (const rawEntry* e : *sorted)
      out.leftStaged.push_back({e->path, "the index could not be saved"});
    tracked.clear();
    added.clear();
  }
  // What the listing can report: the index's entries, and HEAD's that the
  // index lacks, which are staged deletions.
  std::vector<std::string_view> reported = index.paths;
  for (const rawEntry* e : scope)
    if (absent(e->newMode)) reported.push_back(e->path);
  if (status listed = listAgainstBase(git, reported, out); !listed)
    return std::unexpected(listed.error());
  modeRules modes(git);
  auto trackedLeft = settleTracked(git, modes, tracked, out.headListing);
  if (!trackedLeft) return std::unexpected(trackedLeft.error());
  auto addedLeft = settleAdded(git, modes, added, out);
  if (!addedLeft) return std::unexpected(addedLeft.error());
  std::set<std::string> staying;
  for (const auto* list : {&*trackedLeft, &*addedLeft})
    for (const leftStagedPath& left : *list) {
      staying.insert(left.path);
      out.leftStaged.push_back(left);
    }
  const std::set<const rawEntry*> candidates(sorted->begin(), sorted->end());
  for (const rawEntry* e : scope) {
    const bool candidate = candidates.contains(e);
    out.paths.push_back({e->path, side(e->oldMode, e->oldOid), side(e->newMode, e->newOid),
                         candidate && !unmerged && !staying.contains(e->path)});
  }
  // A staged new file taken back is listed as the untracked file it becomes.
  const std::set<std::string> becomeUntracked(out.newFilesBack.begin(), out.newFilesBack.end());
  std::erase_if(out.headListing.entries,
                [&](const rawEntry& e) { return becomeUntracked.contains(e.path); });
  for (const std::string& p : out.newFilesBack) out.headListing.sections.erase(p);
  // What stays staged is listed from the index instead, and so is an
  // intent-to-add entry (HEAD lacks it; nothing is staged for it).
  std::set<std::string> back;
  for (const stagedPath& p : out.paths) {
    if (p.takenBack)
      back.insert(p.path);
    else
      out.relisted.push_back(p.path);
  }
  for (const rawEntry& e : out.headListing.entries)
    if (e.status == 'A' && !back.contains(e.path)) out.relisted.push_back(e.path);
  std::sort(out.relisted.begin(), out.relisted.end());
  out.relisted.erase(std::unique(out.relisted.begin(), out.relisted.end()), out.relisted.end());
  std::sort(out.leftStaged.begin(), out.leftStaged.end(),
            [](const leftStagedPath& a, const leftStagedPath& b) { return a.path < b.path; });
  return out;
}

std::string leftStagedNotice(const std::vector<leftStagedPath>& left) {
  if (left.empty()) return "";
  constexpr std::size_t shown = 3;
  std::string out = std::to_string(left.size()) +
                    (left.size() == 1 ? " staged change stays" : " staged changes stay") +
                    " staged and goes into the first commit: ";
  if (left.size() > 1) out.replace(out.find(" goes "), 6, " go ");
  for (std::size_t i = 0; i < left.size() && i < shown; ++i) {
    if (i > 0) out += ", ";
    out += left[i].path + " (" + left[i].why + ")";
  }
  if (left.size() > shown) out += " and " + std::to_string(left.size() - shown) + " more";
  return out;
}

}  // namespace carve::hunkle
