#include "apply/apply_commit.h"

#include "git/commands.h"
#include "preview/hunk_tool.h"
#include "text/ascii.h"
#include "text/excerpt.h"
#include "text/repo_path.h"
#include "text/split.h"
#include "text/utf8.h"

namespace carve {
namespace {

std::string commitLabel(int index) {
  return std::to_string(index + 1);
}

// The preview object whose name a line selection begins with ("17:1-4" is
// hunk 17), when the selection is that object's own `lines`, every row.
stagedNames wholeByLines(const shownChanges& shown, const std::string& file,
                         const std::string& lines) {
  const std::size_t colon = lines.find(':');
  if (colon == std::string::npos) return {};
  const previewHunk* h = shown.hunkNamed(file, std::string_view(lines).substr(0, colon));
  if (h == nullptr || text::trim(h->Lines) != lines) return {};
  return {h->Anchor};
}

// The names an anchor that names several objects stands for ("17-19,22"
// names 17, 18, 19 and 22); `anchor` itself when it is not of that form.
std::vector<std::string> namesIn(const std::string& anchor) {
  std::vector<std::string> names;
  for (std::string_view item : text::split(anchor, ',')) {
    item = text::trim(item);
    const std::size_t dash = item.find('-');
    const std::optional<std::size_t> first = text::readDecimal(text::trim(item.substr(0, dash)));
    const std::optional<std::size_t> last =
        dash == std::string_view::npos ? first
                                       : text::readDecimal(text::trim(item.substr(dash + 1)));
    if (!first || !last || *last < *first || *last - *first > 1000) return {anchor};
    for (std::size_t n = *first; n <= *last; ++n) names.push_back(std::to_string(n));
  }
  return names;
}

// The preview objects `anchor` names, those the preview lists so for `file`.
stagedNames namedBy(const shownChanges& shown, const std::string& file, const std::string& anchor) {
  stagedNames names;
  for (const std::string& name : namesIn(anchor))
    if (const previewHunk* h = shown.hunkNamed(file, name); h != nullptr)
      names.push_back(h->Anchor);
  return names;
}

}  // namespace

shownChanges::shownChanges(std::vector<previewHunk> hunks,
                           const std::vector<std::string>& untracked)
    : hunks_(std::move(hunks)) {
  for (std::size_t i = 0; i < hunks_.size(); ++i)
    hunksByFile_[normalizeRepoPath(hunks_[i].File)].push_back(i);
  for (const std::string& path : untracked) untrackedFiles_.insert(normalizeRepoPath(path));
}

bool shownChanges::wasShown(std::string_view file) const {
  const std::string wanted = normalizeRepoPath(file);
  return untrackedFiles_.contains(wanted) || hunksByFile_.contains(wanted);
}

std::string shownChanges::firstAnchor(std::string_view file) const {
  const auto found = hunksByFile_.find(normalizeRepoPath(file));
  if (found == hunksByFile_.end()) return "";
  for (std::size_t i : found->second)
    if (!text::isBlank(hunks_[i].Anchor)) return hunks_[i].Anchor;
  return "";
}

const previewHunk* shownChanges::hunkNamed(std::string_view file, std::string_view anchor) const {
  const auto found = hunksByFile_.find(normalizeRepoPath(file));
  if (found == hunksByFile_.end()) return nullptr;
  for (std::size_t i : found->second)
    if (hunks_[i].Anchor == anchor) return &hunks_[i];
  return nullptr;
}

std::string findAnchorForFile(const std::vector<previewHunk>& hunks, std::string_view file) {
  const std::string wanted = text::cleanPath(file);
  for (const previewHunk& hunk : hunks) {
    if (text::isBlank(hunk.Anchor)) continue;
    if (text::cleanPath(hunk.File) == wanted) return std::string(hunk.Anchor);
  }
  return "";
}

result<stagedNames> stageChange(const proposedChange& change, const shownChanges& shown,
                                const std::vector<pathFilter>& filters,
                                platform::commandRunner& runner, const stagingOptions& options) {
  const std::string file(text::trim(change.File));
  if (file.empty()) return fail("change is missing file");
  const std::string named = text::excerpt(file);  // the name in an error line
  if (!filters.empty() && !matchesAnyFilter(file, filters))
    return fail("change " + named + " is outside the requested path filter");

  const std::string lines(text::trim(change.Lines));
  std::string anchor(text::trim(change.Anchor));
  if (lines.empty() && anchor.empty()) {
    // Neither lines nor an anchor: the file's first object in the preview,
    // which for an untracked file the hunk tool stages whole when asked to.
    anchor = shown.firstAnchor(file);
    // A failed query is taken as "tracked": the hunk tool then gets its turn.
    const result<bool> tracked = options.wholeFilesByAnchor && !anchor.empty()
                                     ? result<bool>(true)
                                     : isTrackedFile(runner, file);
    if (tracked && !*tracked) {
      // The plan comes from outside: it must not reach files the model was
      // never shown, such as hidden untracked files or files above the
      // directory the run started in.
      if (!shown.wasShown(file))
        return fail("change " + named + " names a file that was not sent to the model");
      const auto added = addWholeFile(runner, file);
      if (!added)
        return fail(wrapError("git add failed for untracked file " + named, added.error()));
      return namedBy(shown, file, anchor);
    }
  } else if (!lines.empty()) {
    // A failure here is dropped on purpose: the change's anchor is the
    // fallback. Without one the change fails rather than stage a hunk it
    // did not name.
    if (addLinesOfFile(runner, file, lines)) return wholeByLines(shown, file, lines);
  }

  if (anchor.empty())
    return fail("change " + named + " is missing an anchor and line staging failed");
  const status staged = addHunkByAnchor(runner, file, anchor);
  if (!staged)
    return fail(wrapError("hunkle add fallback by anchor failed for " + named, staged.error()));
  return namedBy(shown, file, anchor);
}

result<stagedNames> applyCommit(int index, const proposedCommit& commit, const shownChanges& shown,
                                const std::vector<pathFilter>& filters,
                                platform::commandRunner& runner,
                                const changeObserver& beforeEachChange,
                                const stagingOptions& options) {
  const std::string number = commitLabel(index);
  if (text::isBlank(commit.Message))
    return fail("proposed commit " + number + " has an empty message");

  stagedNames names;
  for (std::size_t i = 0; i < commit.Changes.size(); ++i) {
    if (beforeEachChange) beforeEachChange(i);
    auto staged = stageChange(commit.Changes[i], shown, filters, runner, options);
    if (!staged)
      return fail(
          wrapError("failed to stage change for proposed commit " + number, staged.error()));
    names.insert(names.end(), staged->begin(), staged->end());
  }
  if (beforeEachChange && !commit.Changes.empty()) beforeEachChange(commit.Changes.size());

  const auto diff = stagedDiff(runner);
  if (!diff)
    return fail(
        wrapError("failed to inspect staged changes for proposed commit " + number, diff.error()));
  if (text::isBlank(*diff))
    return fail("warning: proposed commit " + number + " produced an empty staging area");

  const status committed = commitStaged(runner, commit.Message);
  if (!committed)
    return fail(wrapError("failed to create proposed commit " + number, committed.error()));
  return names;
}

}  // namespace carve
