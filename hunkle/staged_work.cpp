#include "hunkle/staged_work.h"

#include <algorithm>
#include <filesystem>
#include <map>

#include "hunkle/diff_files.h"

namespace carve::hunkle {
namespace {

namespace fs = std::filesystem;

// Scope arguments: the current directory and below.
std::vector<std::string> scoped(std::vector<std::string> args, const gitRepo& git) {
  if (!git.prefix().empty()) {
    args.push_back("--");
    args.push_back(git.prefix());
  }
  return args;
}

bool unbornHead(const gitRepo& git) {
  return !git.run({"rev-parse", "-q", "--verify", "HEAD^{commit}"});
}

// The staged changes in scope, as raw records (HEAD side old, index new).
// With no commit yet every index entry is a staged addition.
result<std::vector<rawEntry>> stagedChanges(const gitRepo& git, std::string& output) {
  auto diff = git.run(scoped(
      {"diff-index", "--cached", "-z", "--raw", "--no-renames", "--ignore-submodules=none", "HEAD"},
      git));
  if (diff) {
    output = std::move(*diff);
    auto parsed = parseDiffFiles(output);
    if (!parsed) return std::unexpected(parsed.error());
    return std::move(parsed->entries);
  }
  if (!unbornHead(git)) return std::unexpected(diff.error());
  auto listed = git.run(scoped({"ls-files", "-z", "-s"}, git));
  if (!listed) return std::unexpected(listed.error());
  std::vector<rawEntry> entries;
  std::string_view rest = *listed;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\0');
    const std::string_view record = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    const std::size_t tab = record.find('\t');
    const std::size_t space = record.find(' ');
    if (tab == std::string_view::npos || space == std::string_view::npos || space > tab)
      return fail("malformed ls-files output");
    rawEntry e;
    e.oldMode = "000000";
    e.newMode = record.substr(0, space);
    e.status = 'A';
    e.path = record.substr(tab + 1);
    entries.push_back(std::move(e));
  }
  return entries;
}

// The tags `git ls-files -t -v` gives the index entries in scope: 'S' or
// 's' skip-worktree, another lower-case letter assume-unchanged.
result<std::map<std::string, char>> entryTags(const gitRepo& git) {
  auto listed = git.run(scoped({"ls-files", "-z", "-t", "-v"}, git));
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

bool isGitlink(std::string_view mode) {
  return mode.starts_with("16");
}

// Why the work tree may not hold the staged side of `e`; empty when it does.
std::string whyKept(const gitRepo& git, const rawEntry& e,
                    const std::map<std::string, char>& tags) {
  if (auto t = tags.find(e.path); t != tags.end()) {
    if (t->second == 'S' || t->second == 's') return "skip-worktree";
    if (t->second >= 'a' && t->second <= 'z') return "assume-unchanged";
  }
  const fs::path at = fs::path(git.top()) / e.path;
  if (e.status == 'D') {
    // The deletion is the work tree's state only when nothing stands there
    // that git would compare with HEAD's entry as unchanged.
    const auto now = git.files().info(at.string(), false);
    if (!now) return "";
    if (isGitlink(e.oldMode)) return "submodule still in the work tree";
    if (now->type != platform::fileInfo::kind::directory) return "file still in the work tree";
    return "";
  }
  if (isGitlink(e.newMode) && !git.files().info((at / ".git").string(), false))
    return "submodule not checked out";
  return "";
}

}  // namespace

result<takenBack> takeBackStagedWork(const gitRepo& git) {
  takenBack out;
  std::string output;
  auto staged = stagedChanges(git, output);
  if (!staged) return std::unexpected(staged.error());
  if (staged->empty()) return out;
  auto tags = entryTags(git);
  if (!tags) return std::unexpected(tags.error());

  std::vector<std::string> back;
  for (const rawEntry& e : *staged) {
    if (e.status == 'U') continue;
    if (std::string why = whyKept(git, e, *tags); !why.empty())
      out.kept.push_back({e.path, std::move(why)});
    else
      back.push_back(e.path);
  }
  // A path given to git reset also names everything below it, so a path
  // above one that stays staged stays staged too.
  std::erase_if(back, [&](const std::string& p) {
    for (const keptStaged& k : out.kept)
      if (k.path.starts_with(p + "/")) {
        out.kept.push_back({p, "holds " + k.path});
        return true;
      }
    return false;
  });
  std::sort(out.kept.begin(), out.kept.end(),
            [](const keptStaged& a, const keptStaged& b) { return a.path < b.path; });
  if (back.empty()) return out;

  std::string paths;
  for (const std::string& p : back) paths += p + '\0';
  auto reset =
      git.runLocked({"reset", "-q", "--pathspec-from-file=-", "--pathspec-file-nul"}, paths);
  if (!reset) return std::unexpected(reset.error());
  out.paths = back.size();
  return out;
}

std::string keptNotice(const std::vector<keptStaged>& kept) {
  if (kept.empty()) return "";
  constexpr std::size_t shown = 3;
  std::string out = std::to_string(kept.size()) +
                    (kept.size() == 1 ? " staged change stays" : " staged changes stay") +
                    " staged, as the work tree may not hold " +
                    (kept.size() == 1 ? "it: " : "them: ");
  for (std::size_t i = 0; i < kept.size() && i < shown; ++i) {
    if (i > 0) out += ", ";
    out += kept[i].path + " (" + kept[i].why + ")";
  }
  if (kept.size() > shown) out += " and " + std::to_string(kept.size() - shown) + " more";
  return out;
}

}  // namespace carve::hunkle
