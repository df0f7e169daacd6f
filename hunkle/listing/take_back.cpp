// Staged work found, and the take-back a run will make worked out in
// scratch copies of the index (take_back.h).

#include "hunkle/listing/take_back.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "hunkle/git/diff_files.h"
#include "hunkle/listing/new_files.h"
#include "text/repo_path.h"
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

// Scope arguments: the current directory and below.
std::vector<std::string> scoped(std::vector<std::string> args, const gitRepo& git) {
  if (!git.prefix().empty()) {
    args.push_back("--");
    args.push_back(git.prefix());
  }
  return args;
}

// HEAD's commit, or "" before the first commit.
std::string headCommit(const gitRepo& git) {
  auto head = git.commands().run({"rev-parse", "-q", "--verify", "HEAD^{commit}"});
  return head ? std::string(text::trim(*head)) : std::string();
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
    out.head = headCommit(git);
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
  if (!now.entries.empty() && out.base == "HEAD") out.head = headCommit(git);
  return {};
}

// The tags `git ls-files -t -v` gives the index entries in scope: 'S' or
// 's' skip-worktree, another lower-case letter assume-unchanged.
result<std::map<std::string, char>> entryTags(const gitRepo& git) {
  auto listed = git.commands().run(scoped({"ls-files", "-z", "-t", "-v"}, git));
  if (!listed) return std::unexpected(listed.error());
  std::map<std::string, char> tags;
  std::string_view rest = *listed;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\0');
    const std::string_view record = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (record.size() > 2 && record[0] != 'H') tags[std::string(record.substr(2))] = record[0];
  }
  return tags;
}

bool absent(std::string_view mode) {
  return mode.find_first_not_of('0') == std::string_view::npos;
}

bool isGitlink(const rawEntry& e) {
  return e.oldMode.starts_with("16") || e.newMode.starts_with("16");
}

// What decides, before any comparison, that an entry stays staged.
struct keepRules {
  std::map<std::string, char> tags;
  bool untrackedHidden = false;
};

// Why `e` stays staged before any comparison: git does not compare it with
// the work tree, `git add` cannot be asked about it, or the run could not
// offer it again as it is. Empty otherwise.
std::string whyKeptAtOnce(const gitRepo& git, const rawEntry& e, const keepRules& rules) {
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
  if (absent(e.newMode)) return "";
  if (!git.files().info((fs::path(git.top()) / e.path).string(), false))
    return "deleted in the work tree";
  return "";
}

std::string removal(const rawEntry& e) {
  return "0 " + std::string(std::max(e.newOid.size(), e.oldOid.size()), '0') + "\t" + e.path + '\0';
}

// `update-index --index-info` input that gives each entry its HEAD side
// (`head`) or its staged side back: removals first, so that a file may then
// take a directory's place.
std::string sides(const std::vector<const rawEntry*>& entries, bool head) {
  std::string removals, entriesBack;
  for (const rawEntry* e : entries) {
    const std::string& mode = head ? e->oldMode : e->newMode;
    if (absent(mode))
      removals += removal(*e);
    else
      entriesBack += mode + " " + (head ? e->oldOid : e->newOid) + "\t" + e->path + '\0';
  }
  return removals + entriesBack;
}

std::string pathList(const std::vector<const rawEntry*>& entries) {
  std::string out;
  for (const rawEntry* e : entries) out += e->path + '\0';
  return out;
}

// Why a fresh `git add` does not give back the staged entry: `d` compares
// the staged entry (old side) with what the add gave (new side).
std::string whyDiffers(const gitRepo& git, const rawEntry& d) {
  if (absent(d.oldMode)) return "file still in the work tree";
  if (absent(d.newMode))
    return git.files().info(git.top() + "/" + d.path, false) ? "git add leaves it out"
                                                             : "deleted in the work tree";
  if (d.oldMode.substr(0, 2) != d.newMode.substr(0, 2)) {
    if (d.oldMode.starts_with("12")) return "a symbolic link the work tree does not hold";
    return "a type the work tree does not hold";
  }
  if (d.oldOid == d.newOid) return "mode " + d.oldMode + " the work tree does not hold";
  return "the work tree holds another version";
}

// The two scratch indexes, removed when this goes unless the listing index
// is handed on.
struct scratchIndexes {
  const gitRepo& git;
  std::string check = git.stateDir() + "/scratch-index";
  std::string listing = git.stateDir() + "/listing-index";
  bool keepListing = false;
  ~scratchIndexes() {
    git.files().removeAll(check);
    if (!keepListing) git.files().removeAll(listing);
  }
};

// The index saved as a tree from a copy of it, so that the repository's own
// index file is not written (write-tree keeps its cache of trees there).
result<std::string> savedTree(const gitRepo& git, const std::string& copy) {
  if (git.indexFile().empty()) return fail("the index is kept elsewhere (GIT_INDEX_FILE)");
  const std::optional<std::string> bytes = git.files().readFile(git.indexFile());
  if (!bytes) return fail("the index could not be read");
  if (status made = git.files().replaceFile(copy, *bytes); !made)
    return std::unexpected(made.error());
  auto tree = git.commands().runOnIndex(copy, {"write-tree"});
  if (!tree) return std::unexpected(tree.error());
  return std::string(text::trim(*tree));
}

// Stages `candidates` afresh in the scratch copy that starts as the index
// with their HEAD sides back, as the take-back will leave them, and returns
// the paths whose fresh entry differs from the staged one, with why. The
// listing index is that copy before the fresh staging. A failing `git add`
// (an ignored path, say) leaves entries out or the copy as it was; either
// way those entries differ and stay staged.
result<std::map<std::string, std::string>> differingAfresh(
    const gitRepo& git, const std::vector<const rawEntry*>& candidates, const std::string& tree,
    const scratchIndexes& scratch) {
  auto back = git.commands().runOnIndex(scratch.check, {"update-index", "-z", "--index-info"},
                                        sides(candidates, true));
  if (!back) return std::unexpected(back.error());
  const std::optional<std::string> listing = git.files().readFile(scratch.check);
  if (!listing) return fail("the scratch index could not be read");
  if (status made = git.files().replaceFile(scratch.listing, *listing); !made)
    return std::unexpected(made.error());
  (void)git.commands().runOnIndex(scratch.check,
                                  {"add", "-A", "--pathspec-from-file=-", "--pathspec-file-nul"},
                                  pathList(candidates));
  auto diff = git.commands().runOnIndex(scratch.check, compared(tree));
  if (!diff) return std::unexpected(diff.error());
  auto parsed = parseDiffFiles(*diff);
  if (!parsed) return std::unexpected(parsed.error());
  std::set<std::string> wanted;
  for (const rawEntry* e : candidates) wanted.insert(e->path);
  std::map<std::string, std::string> out;
  for (const rawEntry& d : parsed->entries)
    if (wanted.contains(d.path)) out[d.path] = whyDiffers(git, d);
  return out;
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

// Sorts the entries in scope into those kept at once and the candidates for
// the take-back. A submodule left staged keeps the .gitmodules that
// describes it staged beside it.
result<std::vector<const rawEntry*>> candidatesOf(const gitRepo& git,
                                                  const std::vector<const rawEntry*>& scope,
                                                  stagedWork& out) {
  keepRules rules;
  auto tags = entryTags(git);
  if (!tags) return std::unexpected(tags.error());
  rules.tags = std::move(*tags);
  if (std::any_of(scope.begin(), scope.end(),
                  [](const rawEntry* e) { return absent(e->oldMode); })) {
    rules.untrackedHidden = untrackedFilesHidden(git);
    out.untrackedHidden = rules.untrackedHidden;
  }
  std::vector<const rawEntry*> candidates;
  bool gitlinkKept = false;
  for (const rawEntry* e : scope) {
    if (std::string why = whyKeptAtOnce(git, *e, rules); !why.empty()) {
      gitlinkKept |= isGitlink(*e);
      out.kept.push_back({e->path, std::move(why)});
    } else {
      candidates.push_back(e);
    }
  }
  if (gitlinkKept)
    std::erase_if(candidates, [&](const rawEntry* e) {
      if (e->path != ".gitmodules") return false;
      out.kept.push_back({e->path, "it describes a staged submodule"});
      return true;
    });
  return candidates;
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
  // The scratch indexes and the run's record live in the state.
  if (git.stateDir().empty()) return fail("cannot keep the list of changes: no git directory");
  auto sorted = candidatesOf(git, scope, out);
  if (!sorted) return std::unexpected(sorted.error());

  scratchIndexes scratch{git};
  // Without the index saved there is no way back, and without the check no
  // certainty: either way everything stays.
  auto tree = savedTree(git, scratch.check);
  if (tree) out.savedTree = *tree;
  std::set<std::string> back;
  if (!sorted->empty()) {
    auto differing =
        tree ? differingAfresh(git, *sorted, *tree, scratch)
             : result<std::map<std::string, std::string>>(std::unexpected(tree.error()));
    std::vector<const rawEntry*> restaged;  // candidates that stay staged after all
    for (const rawEntry* e : *sorted) {
      if (!differing) {
        out.kept.push_back({e->path, tree ? "git add could not be asked about it"
                                          : "the index could not be saved"});
      } else if (auto d = differing->find(e->path); d != differing->end()) {
        out.kept.push_back({e->path, d->second});
        restaged.push_back(e);
      } else {
        back.insert(e->path);
      }
    }
    if (!back.empty() && !restaged.empty()) {
      auto put = git.commands().runOnIndex(scratch.listing, {"update-index", "-z", "--index-info"},
                                           sides(restaged, false));
      if (!put) return std::unexpected(put.error());
    }
  }
  if (!back.empty()) {
    out.listingIndex = scratch.listing;
    scratch.keepListing = true;
  }
  for (const rawEntry* e : scope)
    out.paths.push_back({e->path, side(e->oldMode, e->oldOid), side(e->newMode, e->newOid),
                         back.contains(e->path)});
  std::sort(out.kept.begin(), out.kept.end(),
            [](const keptStaged& a, const keptStaged& b) { return a.path < b.path; });
  return out;
}

std::string keptNotice(const std::vector<keptStaged>& kept) {
  if (kept.empty()) return "";
  constexpr std::size_t shown = 3;
  std::string out = std::to_string(kept.size()) +
                    (kept.size() == 1 ? " staged change stays" : " staged changes stay") +
                    " staged and goes into the first commit: ";
  if (kept.size() > 1) out.replace(out.find(" goes "), 6, " go ");
  for (std::size_t i = 0; i < kept.size() && i < shown; ++i) {
    if (i > 0) out += ", ";
    out += kept[i].path + " (" + kept[i].why + ")";
  }
  if (kept.size() > shown) out += " and " + std::to_string(kept.size() - shown) + " more";
  return out;
}

}  // namespace carve::hunkle
