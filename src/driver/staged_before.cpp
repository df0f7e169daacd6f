#include "driver/kept_staged.h"

#include <algorithm>

#include "apply/apply_commit.h"
#include "filters/path_filters.h"
#include "text/repo_path.h"
#include "text/utf8.h"

namespace carve {
namespace {

// The staged hunk that `change` names, or nullptr.
const previewHunk* stagedHunkOf(const proposedChange& change,
                                const std::vector<previewHunk>& hunks) {
  const std::string file = text::cleanPath(text::trim(change.File));
  const std::string_view lines = text::trim(change.Lines), anchor = text::trim(change.Anchor);
  std::string byFile;
  if (lines.empty() && anchor.empty()) byFile = findAnchorForFile(hunks, file);
  for (const previewHunk& h : hunks) {
    if (!h.Staged || text::isBlank(h.Anchor) || text::cleanPath(h.File) != file) continue;
    if (!lines.empty()) {
      if (lines == h.Anchor || lines.starts_with(h.Anchor + ":")) return &h;
    } else if (anchor == h.Anchor || (anchor.empty() && byFile == h.Anchor)) {
      return &h;
    }
  }
  return nullptr;
}

}  // namespace

std::string keptStagedLine(const std::vector<previewHunk>& hunks) {
  std::vector<std::string> files;
  for (const previewHunk& h : hunks)
    if (h.Staged && std::find(files.begin(), files.end(), h.File) == files.end())
      files.push_back(h.File);
  if (files.empty()) return "";
  constexpr std::size_t shown = 5;
  std::string line = "Left staged for the first commit: ";
  for (std::size_t i = 0; i < files.size() && i < shown; ++i) {
    if (i > 0) line += ", ";
    line += files[i];
  }
  if (files.size() > shown) line += " and " + std::to_string(files.size() - shown) + " more";
  return line;
}

std::vector<std::string> withoutKeptStaged(std::vector<std::string> untracked,
                                           const std::vector<previewHunk>& hunks) {
  std::erase_if(untracked, [&](const std::string& path) {
    const std::string wanted = normalizeRepoPath(path);
    return std::any_of(hunks.begin(), hunks.end(), [&](const previewHunk& h) {
      return h.Staged && normalizeRepoPath(h.File) == wanted;
    });
  });
  return untracked;
}

std::vector<proposedCommit> keptStagedFirst(std::vector<proposedCommit> plan,
                                            const std::vector<previewHunk>& hunks) {
  if (std::none_of(hunks.begin(), hunks.end(), [](const previewHunk& h) { return h.Staged; }))
    return plan;
  std::vector<proposedCommit> out;
  for (proposedCommit& commit : plan) {
    const bool first = out.empty();
    const bool hadChanges = !commit.Changes.empty();
    std::vector<proposedChange> kept;
    for (proposedChange& change : commit.Changes) {
      const previewHunk* staged = stagedHunkOf(change, hunks);
      if (staged == nullptr) {
        kept.push_back(std::move(change));
      } else if (first) {
        change.Lines.clear();
        change.Anchor = staged->Anchor;
        kept.push_back(std::move(change));
      }
    }
    if (!first && hadChanges && kept.empty()) continue;
    commit.Changes = std::move(kept);
    out.push_back(std::move(commit));
  }
  return out;
}

}  // namespace carve
