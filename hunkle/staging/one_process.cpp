// The one-process way of staging a hunk: its rows rendered and applied in
// one guarded `git apply --cached` (one_process.h).

#include "hunkle/staging/one_process.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <utility>

#include "hunkle/git/index_file.h"
#include "hunkle/git/index_plumbing.h"
#include "hunkle/git/paths.h"
#include "hunkle/git/unified_diff.h"
#include "hunkle/staging/selection.h"
#include "hunkle/staging/stage_request.h"
#include "hunkle/state/records.h"
#include "hunkle/state/worktree_stamp.h"
#include "text/ascii.h"

namespace carve::hunkle {
namespace {

namespace fs = std::filesystem;

// The patch that turns `before` into `after` at old line `start` of `path`,
// the lines both share at either end as context, behind a guard: a patch of
// the entry's blob `oid` to itself, which git applies only to that blob.
// The shared lines at the end are taken first: git applies a hunk without
// context below it only at the end of the file, so when `after` repeats
// lines of `before` (an insertion into pasted code), the lines they share
// must stay below the change, not be spent above it. A hunk without context
// above it needs nothing: it applies anywhere, and at line 1 only there.
std::string guardedPatch(const std::string& path, const std::string& oid, std::size_t start,
                         std::string_view before, std::string_view after) {
  const std::vector<std::string_view> a = splitLines(before), b = splitLines(after);
  std::size_t tail = 0;
  while (tail < a.size() && tail < b.size() && a[a.size() - 1 - tail] == b[b.size() - 1 - tail])
    ++tail;
  std::size_t head = 0;
  while (head < a.size() - tail && head < b.size() - tail && a[head] == b[head]) ++head;
  std::string patch = blobPatch(path, entrySide{"", oid}, entrySide{"", oid});
  const std::string name = quoteName("a/" + path), newName = quoteName("b/" + path);
  patch += "diff --git " + name + " " + newName + "\n--- " + name + "\n+++ " + newName + "\n";
  patch += "@@ -" + std::to_string(start) + "," + std::to_string(a.size()) + " +" +
           std::to_string(start) + "," + std::to_string(b.size()) + " @@\n";
  patch.reserve(patch.size() + 2 * (before.size() + after.size()));
  const auto rows = [&](char tag, const std::vector<std::string_view>& lines, std::size_t from,
                        std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      patch += tag;
      patch.append(lines[i]);
    }
  };
  rows(' ', a, 0, head);
  rows('-', a, head, a.size() - tail);
  rows('+', b, head, b.size() - tail);
  rows(' ', a, a.size() - tail, a.size());
  return patch;
}

// Whether hunks `e` and `h` share a line on either side (lines counted
// from 0; a side without lines sits after line `start`).
bool overlaps(const stagedHunk& e, const diffHunk& h) {
  const auto shares = [](std::size_t s1, std::size_t n1, std::size_t s2, std::size_t n2) {
    const std::size_t a = n1 == 0 ? s1 : s1 - 1, b = n2 == 0 ? s2 : s2 - 1;
    return a < b + n2 && b < a + n1;
  };
  return shares(e.oldStart, e.oldCount, h.oldStart, h.oldCount) ||
         shares(e.newStart, e.newCount, h.newStart, h.newCount);
}

// The record's entry of hunk `h` before request `r` (all rows unstaged when
// it has none) and after it, and where the entry goes in the record;
// nullopt when the record says something of the hunk's lines that does not
// fit it.
struct rowChange {
  stagedHunk before, after;
  std::size_t at = 0;   // its index in the record's hunks
  bool listed = false;  // whether the record has an entry there already
};
std::optional<rowChange> stagedRows(const diffHunk& h, const stagingRecord& record,
                                    const stagingRequest& r) {
  rowChange c;
  for (const stagedHunk& e : record.hunks) {
    if (e.oldStart == h.oldStart && entryFits(e, h)) {
      c.before = e;
      c.listed = true;
      break;
    }
    if (overlaps(e, h)) return std::nullopt;
    if (e.oldStart > h.oldStart) break;
    ++c.at;
  }
  if (!c.listed) {
    std::size_t changed = 0;
    for (const diffRow& x : h.rows) changed += x.tag != ' ';
    c.before = hunkEntry(h, std::string(changed, '0'));
  }
  std::string rows = c.before.rows;
  for (std::size_t row = 1; row <= rows.size(); ++row)
    if (rowNamed(r.rows, row)) rows[row - 1] = '1';
  c.after = hunkEntry(h, std::move(rows));
  return c;
}

// The record with `c`'s entry after the request in its place.
stagingRecord withChange(stagingRecord record, const rowChange& c) {
  if (c.listed)
    record.hunks[c.at] = c.after;
  else
    record.hunks.insert(record.hunks.begin() + static_cast<std::ptrdiff_t>(c.at), c.after);
  return record;
}

// The entry of `path` in the index file, when this way can stage it: a
// regular file git compares with the worktree (not intent-to-add,
// skip-worktree or assume-unchanged).
std::optional<indexFileEntry> stageableEntry(const gitRepo& git, const std::string& path,
                                             std::size_t idBytes) {
  const std::optional<std::string> index = git.files().readFile(git.indexFile());
  if (!index) return std::nullopt;
  indexFileEntry entry = readIndexEntry(*index, path, idBytes);
  if (entry.result != indexFileEntry::outcome::found || entry.intentToAdd || entry.skipWorktree ||
      entry.assumeValid || (entry.mode != 0100644 && entry.mode != 0100755))
    return std::nullopt;
  return entry;
}

// The hunk as the preview listed it (its rows view the kept text), when it
// is the one the anchor names, has rows on both sides and holds the rows
// requested.
std::optional<diffHunk> listedHunk(const stagingRequest& r) {
  auto parsed = parseHunks(r.kept->rows);
  if (!parsed || parsed->size() != 1) return std::nullopt;
  diffHunk& h = parsed->front();
  if (h.oldCount == 0 || h.newCount == 0 || h.newStart != r.anchor->newStart ||
      h.newCount != r.anchor->newCount || changeHash(h.rows) != r.anchor->hash ||
      rowsMisfit(r.rows, h, r.shortName))
    return std::nullopt;
  return std::move(h);
}

// Whether the request is one this way may try: a kept hunk with rows and a
// stamp, a full BASE, the worktree file still carrying the stamp.
bool mayStage(const gitRepo& git, const stagingRequest& r) {
  if (!r.kept || !r.anchor || git.indexFile().empty() || git.stateDir().empty() ||
      r.kept->rows.empty() || r.kept->stamp.empty() || r.anchor->type != anchorSpec::kind::hunk)
    return false;
  const std::size_t size = r.anchor->base.size();
  if (size != 40 && size != 64) return false;
  return worktreeStamp(worktreeFile(git, r.path, false)) == r.kept->stamp;
}

// The hunk's staged part before and after the request: its two sides made a
// diff of their own and rendered by the flags of `c`.
std::optional<std::pair<std::string, std::string>> hunkParts(const diffHunk& h,
                                                             const rowChange& c) {
  std::string oldText, newText;
  appendSides(h, oldText, newText);
  diffHunk local = h;
  local.oldStart = local.newStart = 1;
  auto d = makeFileDiff(oldText, newText, {local});
  if (!d) return std::nullopt;
  const auto flagged = [&](const std::string& flags) {
    return hunkRowsSelection(*d, local, [&](std::size_t n) { return flags[n - 1] == '1'; });
  };
  return std::pair{render(*d, flagged(c.before.rows)), render(*d, flagged(c.after.rows))};
}

}  // namespace

result<oneProcessOutcome> stageInOneProcess(const gitRepo& git, const stagingRequest& r) {
  constexpr auto leftToRereading = oneProcessOutcome::leftToRereading;
  if (!mayStage(git, r)) return leftToRereading;
  const std::optional<diffHunk> listed = listedHunk(r);
  if (!listed) return leftToRereading;
  const diffHunk& h = *listed;
  const std::string& base = r.anchor->base;
  const std::size_t idBytes = base.size() / 2;

  // The entry, and what of the preview's hunks of this file it holds: what
  // its staging record says, else nothing when it is the preview's blob.
  const std::optional<indexFileEntry> found = stageableEntry(git, r.path, idBytes);
  if (!found) return leftToRereading;
  const indexFileEntry& entry = *found;
  platform::fileSystem& files = git.files();
  stagingRecord record{r.path, base, {}};
  if (auto read = readRecord(files, git.stateDir(), entry.oid);
      read && read->path == r.path && read->base == base)
    record = std::move(*read);
  else if (entry.oid != base)
    return leftToRereading;

  const std::optional<rowChange> change = stagedRows(h, record, r);
  if (!change) return leftToRereading;
  if (change->after.rows == change->before.rows)
    return oneProcessOutcome::staged;  // staged already
  const auto parts = hunkParts(h, *change);
  if (!parts) return leftToRereading;
  const auto& [staged, wanted] = *parts;
  if (staged == wanted) {
    // The entry holds the wanted text already (rows that cancel out): there
    // is nothing to write, and the record says which rows it stands for now.
    writeRecord(files, git.stateDir(), entry.oid, withChange(std::move(record), *change));
    return oneProcessOutcome::staged;
  }

  // Where the hunk begins in the staged text: its line in the preview's
  // base, moved by what is staged of the hunks above it.
  long start = static_cast<long>(h.oldStart);
  for (const stagedHunk& other : record.hunks)
    if (other.oldStart < h.oldStart) start += other.delta;
  if (start < 1) return leftToRereading;
  auto w = applyToIndex(
      git.commands(),
      guardedPatch(r.path, entry.oid, static_cast<std::size_t>(start), staged, wanted));
  // Another process holding the index would hold up the rereading way as well;
  // any other refusal (the entry moved on, a patch git will not read) is left
  // to it, which reads everything afresh and stages or refuses.
  if (!w && w.error().find(errorKind::busy) != nullptr) return std::unexpected(w.error());
  if (!w || *w == written::stale) return leftToRereading;

  // The record of the blob just written.
  if (const std::optional<std::string> now = files.readFile(git.indexFile())) {
    const indexFileEntry result = readIndexEntry(*now, r.path, idBytes);
    if (result.result == indexFileEntry::outcome::found)
      writeRecord(files, git.stateDir(), result.oid, withChange(std::move(record), *change));
  }
  return oneProcessOutcome::staged;
}

}  // namespace carve::hunkle
