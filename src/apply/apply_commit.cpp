#include "apply/apply_commit.h"

#include "git/commands.h"
#include "preview/hunk_tool.h"
#include "text/excerpt.h"
#include "text/repo_path.h"
#include "text/utf8.h"

namespace carve {
namespace {

std::string commitLabel(int index) {
  return std::to_string(index + 1);
}

// Whether the model was shown `file`: one of the untracked files or the file
// of one of the hunks, compared in normal form.
bool wasSent(const std::string& file, const std::vector<previewHunk>& hunks,
             const std::vector<std::string>& untracked) {
  const std::string wanted = normalizeRepoPath(file);
  for (const std::string& path : untracked)
    if (normalizeRepoPath(path) == wanted) return true;
  for (const previewHunk& hunk : hunks)
    if (normalizeRepoPath(hunk.File) == wanted) return true;
  return false;
}

}  // namespace

std::string findAnchorForFile(const std::vector<previewHunk>& hunks, std::string_view file) {
  const std::string wanted = text::cleanPath(file);
  for (const previewHunk& hunk : hunks) {
    if (text::isBlank(hunk.Anchor)) continue;
    if (text::cleanPath(hunk.File) == wanted) return std::string(hunk.Anchor);
  }
  return "";
}

status stageChange(const proposedChange& change, const std::vector<previewHunk>& hunks,
                   const std::vector<std::string>& untracked,
                   const std::vector<pathFilter>& filters, platform::commandRunner& runner) {
  const std::string file(text::trim(change.File));
  if (file.empty()) return fail("change is missing file");
  const std::string shown = text::excerpt(file);  // the name in an error line
  if (!filters.empty() && !matchesAnyFilter(file, filters))
    return fail("change " + shown + " is outside the requested path filter");

  const std::string lines(text::trim(change.Lines));
  std::string anchor(text::trim(change.Anchor));
  if (lines.empty() && anchor.empty()) {
    // A failed query is taken as "tracked": the hunk tool then gets its turn.
    const result<bool> tracked = isTrackedFile(runner, file);
    if (tracked && !*tracked) {
      // The plan comes from outside: it must not reach files the model was
      // never shown, such as hidden untracked files or files above the
      // directory the run started in.
      if (!wasSent(file, hunks, untracked))
        return fail("change " + shown + " names a file that was not sent to the model");
      const auto added = addWholeFile(runner, file);
      if (!added)
        return fail(wrapError("git add failed for untracked file " + shown, added.error()));
      return {};
    }
    // Neither lines nor an anchor: the file's first hunk in the preview.
    anchor = findAnchorForFile(hunks, file);
  } else if (!lines.empty()) {
    // A failure here is dropped on purpose: the change's anchor is the
    // fallback. Without one the change fails rather than stage a hunk it
    // did not name.
    if (addLinesOfFile(runner, file, lines)) return {};
  }

  if (anchor.empty())
    return fail("change " + shown + " is missing an anchor and line staging failed");
  const status staged = addHunkByAnchor(runner, file, anchor);
  if (!staged)
    return fail(wrapError("hunkle add fallback by anchor failed for " + shown, staged.error()));
  return {};
}

status applyCommit(int index, const proposedCommit& commit, const std::vector<previewHunk>& hunks,
                   const std::vector<std::string>& untracked,
                   const std::vector<pathFilter>& filters, platform::commandRunner& runner,
                   const changeObserver& beforeEachChange) {
  const std::string number = commitLabel(index);
  if (text::isBlank(commit.Message))
    return fail("proposed commit " + number + " has an empty message");

  for (std::size_t i = 0; i < commit.Changes.size(); ++i) {
    if (beforeEachChange) beforeEachChange(i);
    const status staged = stageChange(commit.Changes[i], hunks, untracked, filters, runner);
    if (!staged)
      return fail(
          wrapError("failed to stage change for proposed commit " + number, staged.error()));
  }

  const auto diff = stagedDiff(runner);
  if (!diff)
    return fail(
        wrapError("failed to inspect staged changes for proposed commit " + number, diff.error()));
  if (text::isBlank(*diff))
    return fail("warning: proposed commit " + number + " produced an empty staging area");

  const status committed = commitStaged(runner, commit.Message);
  if (!committed)
    return fail(wrapError("failed to create proposed commit " + number, committed.error()));
  return {};
}

}  // namespace carve
