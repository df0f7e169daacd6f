/*
 * Turns the preview's `Staged`, `WasStaged` and `Outside` flags into decisions and user messages,
 * working only on the data passed in: nothing here runs git or prints. The scope check and the
 * left-staged line read the hunks before path filters narrow them, since filtering first could
 * hide the very files they must name. Later the model's plan is rewritten by `leftStagedFirst`,
 * and `overtakenInFirst` expects the first commit of that rewritten plan. At the end
 * `stagingLeftLines` compares the hunks' anchors with those the run recorded as committed.
 */
#include "driver/staged_before.h"

#include <algorithm>

#include "apply/apply_commit.h"
#include "text/repo_path.h"
#include "text/split.h"
#include "text/utf8.h"

namespace carve {
namespace {

// `files` as "a, b, c, d, e and N more".
std::string bounded(const std::vector<std::string>& files) {
  return text::joinBounded(files, 5);
}

void addOnce(std::vector<std::string>& files, const std::string& file) {
  if (std::find(files.begin(), files.end(), file) == files.end()) files.push_back(file);
}

// The staged hunk that `change` names, or nullptr; `counts` says which
// hunks count as staged.
template <typename counts>
const previewHunk* stagedHunkOf(const proposedChange& change, const std::vector<previewHunk>& hunks,
                                counts isStaged) {
  // Rows outrank the anchor, and the anchor outranks the file alone. The result points into
  // `hunks`, so it stays usable after `change` is modified or moved.
  const std::string file = text::cleanPath(text::trim(change.File));
  const std::string_view lines = text::trim(change.Lines), anchor = text::trim(change.Anchor);
  std::string byFile;
  if (lines.empty() && anchor.empty()) byFile = findAnchorForFile(hunks, file);
  for (const previewHunk& h : hunks) {
    // Skipping blank anchors also keeps an empty `byFile` from matching a hunk that has none.
    if (!isStaged(h) || text::isBlank(h.Anchor) || text::cleanPath(h.File) != file) continue;
    if (!lines.empty()) {
      // The colon stops one anchor from matching a longer one: "ab12:3-4" is rows of "ab12", not
      // of "ab1".
      if (lines == h.Anchor || lines.starts_with(h.Anchor + ":")) return &h;
    } else if (anchor == h.Anchor || (anchor.empty() && byFile == h.Anchor)) {
      return &h;
    }
  }
  return nullptr;
}

}  // namespace

bool beganWithStagedWork(const std::vector<previewHunk>& hunks) {
  return std::any_of(hunks.begin(), hunks.end(),
                     [](const previewHunk& h) { return (h.Staged || h.WasStaged) && !h.Outside; });
}

std::optional<std::string> stagedOutsideScope(const std::vector<previewHunk>& hunks,
                                              const std::vector<pathFilter>& filters) {
  std::vector<std::string> outside, unfiltered;
  for (const previewHunk& h : hunks) {
    // An `Outside` hunk counts whatever its other flags say, and is never listed a second time as
    // unfiltered.
    if (h.Outside)
      addOnce(outside, h.File);
    else if ((h.Staged || h.WasStaged) && !filters.empty() && !matchesAnyFilter(h.File, filters))
      addOnce(unfiltered, h.File);
  }
  const std::string what = "; commit or unstage them (git restore --staged PATH), or ";
  // When both lists hold files, only this one is reported.
  if (!outside.empty())
    return "staged changes outside the current directory: " + bounded(outside) + what +
           "run git carve from the top of the work tree";
  if (!unfiltered.empty())
    return "staged changes outside the path filters: " + bounded(unfiltered) + what +
           "name them in the filters";
  return std::nullopt;
}

std::string leftStagedLine(const std::vector<previewHunk>& hunks) {
  std::vector<std::string> files;
  for (const previewHunk& h : hunks)
    if (h.Staged && !h.Outside) addOnce(files, h.File);
  if (files.empty()) return "";
  return "Left staged for the first commit: " + bounded(files);
}

std::vector<std::string> withoutListedFiles(std::vector<std::string> untracked,
                                            const std::vector<previewHunk>& hunks) {
  std::erase_if(untracked, [&](const std::string& path) {
    // Both sides are normalized, so two spellings of one path still match.
    const std::string wanted = normalizeRepoPath(path);
    return std::any_of(hunks.begin(), hunks.end(), [&](const previewHunk& h) {
      return !h.Outside && normalizeRepoPath(h.File) == wanted;
    });
  });
  return untracked;
}

std::vector<proposedCommit> leftStagedFirst(std::vector<proposedCommit> plan,
                                            const std::vector<previewHunk>& hunks,
                                            bool takenBackToo) {
  const auto isStaged = [&](const previewHunk& h) {
    return !h.Outside && (h.Staged || (takenBackToo && h.WasStaged));
  };
  if (std::none_of(hunks.begin(), hunks.end(), isStaged)) return plan;
  std::vector<proposedCommit> out;
  for (proposedCommit& commit : plan) {
    // The first commit is never dropped below, so `out` is empty exactly while the plan's first
    // commit is handled.
    const bool first = out.empty();
    const bool hadChanges = !commit.Changes.empty();
    std::vector<proposedChange> kept;
    for (proposedChange& change : commit.Changes) {
      const previewHunk* staged = stagedHunkOf(change, hunks, isStaged);
      if (staged == nullptr) {
        kept.push_back(std::move(change));
      } else if (first) {
        // The staged hunk can only be taken whole, so a change with rows "h1:3-5" becomes one with
        // anchor "h1" and no rows.
        change.Lines.clear();
        change.Anchor = staged->Anchor;
        kept.push_back(std::move(change));
      }
    }
    // A later commit that had no changes from the start is kept; only one emptied by the loop
    // above goes.
    if (!first && hadChanges && kept.empty()) continue;
    commit.Changes = std::move(kept);
    out.push_back(std::move(commit));
  }
  return out;
}

std::vector<std::string> overtakenInFirst(const proposedCommit& first,
                                          const std::vector<previewHunk>& hunks) {
  std::vector<std::string> out;
  for (const previewHunk& h : hunks) {
    if (!h.Staged || h.Outside) continue;
    const std::string file = text::cleanPath(h.File);
    for (const proposedChange& c : first.Changes) {
      if (text::cleanPath(text::trim(c.File)) != file) continue;
      // After the rewrite, a change naming the staged hunk has no rows and that hunk's own anchor,
      // so it does not count. Rows, or another anchor in the same file, mean later content was
      // staged over it.
      if (!text::isBlank(c.Lines) || (!text::isBlank(c.Anchor) && text::trim(c.Anchor) != h.Anchor))
        addOnce(out, h.File);
    }
  }
  return out;
}

std::vector<std::string> stagingLeftLines(const std::vector<previewHunk>& hunks,
                                          const stagedWorkOutcome& outcome) {
  std::vector<std::string> lines;
  // With nothing touched the index is as the user left it, even if the run failed.
  if (!beganWithStagedWork(hunks) || !outcome.touched) return lines;
  std::vector<std::string> uncommitted;
  for (const previewHunk& h : hunks)
    if (h.WasStaged && !h.Outside && !outcome.committed.contains(h.Anchor))
      addOnce(uncommitted, h.File);
  if (outcome.finished && !uncommitted.empty())
    lines.push_back("staged before this run and not all committed: " + bounded(uncommitted) +
                    "; hunkle restore stages the rest again");
  // An unfinished run gets this line even when `uncommitted` is empty; only the file list in
  // parentheses is then omitted.
  if (!outcome.finished)
    lines.push_back("the index is not as before this run" +
                    (uncommitted.empty()
                         ? std::string()
                         : " (staged before it and not committed: " + bounded(uncommitted) + ")") +
                    "; hunkle restore puts it back");
  // The text says what commit 1 took, which is true only once that commit exists.
  if (outcome.made > 0)
    for (const std::string& file : outcome.overtaken)
      lines.push_back("the version of " + file +
                      " staged before this run is in no commit: commit 1 took a later one; "
                      "hunkle restore gets it back");
  return lines;
}

}  // namespace carve
