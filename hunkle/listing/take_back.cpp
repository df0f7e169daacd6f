// The take-back of staged work before a preview: each entry checked
// against a fresh staging of its work-tree path, the index saved first
// (take_back.h).

#include "hunkle/listing/take_back.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "hunkle/git/diff_files.h"
#include "hunkle/state/index_log.h"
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

bool unbornHead(const gitRepo& git) {
  return !git.commands().run({"rev-parse", "-q", "--verify", "HEAD^{commit}"});
}

// What is staged in scope, as raw records (HEAD side old, index new), and
// the tree they were compared with: HEAD, or the empty tree before the first
// commit.
struct staged {
  std::string output, base;
  std::vector<rawEntry> entries;
};

status stagedChanges(const gitRepo& git, staged& out) {
  out.base = "HEAD";
  auto diff = git.commands().run(scoped(compared(out.base), git));
  if (!diff) {
    if (!unbornHead(git)) return std::unexpected(diff.error());
    auto empty = git.commands().run({"hash-object", "-t", "tree", "--stdin"}, std::string());
    if (!empty) return std::unexpected(empty.error());
    out.base = std::string(text::trim(*empty));
    diff = git.commands().run(scoped(compared(out.base), git));
    if (!diff) return std::unexpected(diff.error());
  }
  out.output = std::move(*diff);
  auto parsed = parseDiffFiles(out.output);
  if (!parsed) return std::unexpected(parsed.error());
  out.entries = std::move(parsed->entries);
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

// Why `e` stays staged before any comparison: git does not compare it with
// the work tree, or `git add` cannot be asked about it. Empty otherwise.
std::string whyKeptAtOnce(const gitRepo& git, const rawEntry& e,
                          const std::map<std::string, char>& tags) {
  if (auto t = tags.find(e.path); t != tags.end()) {
    if (t->second == 'S' || t->second == 's') return "skip-worktree";
    if (t->second >= 'a' && t->second <= 'z') return "assume-unchanged";
  }
  if (absent(e.newMode)) return "";
  const fs::path at = fs::path(git.top()) / e.path;
  if (!git.files().info(at.string(), false)) return "deleted in the work tree";
  if (e.newMode.starts_with("16") && !git.files().info((at / ".git").string(), false))
    return "submodule not checked out";
  return "";
}

// `update-index --index-info` input that gives each entry its HEAD side
// back: removals first, so that a file may then take a directory's place.
std::string headSides(const std::vector<const rawEntry*>& entries) {
  std::string removals, entriesBack;
  for (const rawEntry* e : entries) {
    if (absent(e->oldMode))
      removals += "0 " + std::string(e->newOid.size(), '0') + "\t" + e->path + '\0';
    else
      entriesBack += e->oldMode + " " + e->oldOid + "\t" + e->path + '\0';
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
    if (d.oldMode.starts_with("16")) return "a submodule the work tree does not hold";
    return "a type the work tree does not hold";
  }
  if (d.oldOid == d.newOid) return "mode " + d.oldMode + " the work tree does not hold";
  return "the work tree holds another version";
}

// Stages `candidates` afresh in a scratch index that starts as the index
// with their HEAD sides back, as a take-back would leave them, and returns
// the paths whose fresh entry differs from the staged one, with why. A
// failing `git add` (an ignored path, say) leaves entries out or the
// scratch index as it was; either way those entries differ and stay staged.
result<std::map<std::string, std::string>> differingAfresh(
    const gitRepo& git, const std::vector<const rawEntry*>& candidates, const std::string& tree) {
  const std::string scratch = git.stateDir() + "/scratch-index";
  std::optional<std::string> bytes;
  if (!git.indexFile().empty()) bytes = git.files().readFile(git.indexFile());
  status made = bytes ? git.files().replaceFile(scratch, *bytes) : status();
  if (made && !bytes) {
    git.files().removeAll(scratch);
    auto read = git.commands().runOnIndex(scratch, {"read-tree", tree});
    if (!read) made = std::unexpected(read.error());
  }
  result<std::string> diff = fail("no scratch index");
  if (made) {
    auto back = git.commands().runOnIndex(scratch, {"update-index", "-z", "--index-info"},
                                          headSides(candidates));
    if (back) {
      (void)git.commands().runOnIndex(
          scratch, {"add", "-A", "--pathspec-from-file=-", "--pathspec-file-nul"},
          pathList(candidates));
      diff = git.commands().runOnIndex(scratch, compared(tree));
    } else {
      diff = std::unexpected(back.error());
    }
  } else {
    diff = std::unexpected(made.error());
  }
  git.files().removeAll(scratch);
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

}  // namespace

result<takenBack> takeBackStagedWork(const gitRepo& git) {
  takenBack out;
  staged now;
  if (status listed = stagedChanges(git, now); !listed) return std::unexpected(listed.error());
  if (now.entries.empty()) return out;
  for (const rawEntry& e : now.entries)
    if (e.status == 'U') return fail("unmerged paths present");
  // The scratch index and the saved indexes live in the state.
  if (git.stateDir().empty()) return fail("cannot keep the list of changes: no git directory");
  auto tags = entryTags(git);
  if (!tags) return std::unexpected(tags.error());

  std::vector<const rawEntry*> candidates;
  for (const rawEntry& e : now.entries) {
    if (std::string why = whyKeptAtOnce(git, e, *tags); !why.empty())
      out.kept.push_back({e.path, std::move(why)});
    else
      candidates.push_back(&e);
  }
  if (!candidates.empty()) {
    // Without the index saved there is no way back, and without the check
    // no certainty: either way everything stays.
    auto tree = writeIndexTree(git);
    auto differing =
        tree ? differingAfresh(git, candidates, *tree)
             : result<std::map<std::string, std::string>>(std::unexpected(tree.error()));
    std::vector<const rawEntry*> back;
    for (const rawEntry* e : candidates) {
      if (!differing) {
        out.kept.push_back({e->path, tree ? "git add could not be asked about it"
                                          : "the index could not be saved"});
      } else if (auto d = differing->find(e->path); d != differing->end()) {
        out.kept.push_back({e->path, d->second});
      } else {
        back.push_back(e);
      }
    }
    if (!back.empty()) {
      if (status logged = logSavedIndex(git, *tree); !logged)
        return std::unexpected(logged.error());
      auto written =
          git.commands().runLocked({"update-index", "-z", "--index-info"}, headSides(back));
      if (!written) return std::unexpected(written.error());
      out.paths = back.size();
      out.savedTree = *tree;
    }
  }
  std::sort(out.kept.begin(), out.kept.end(),
            [](const keptStaged& a, const keptStaged& b) { return a.path < b.path; });
  out.base = now.base;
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
