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
#include "hunkle/state/worktree_stamp.h"
#include "text/ascii.h"

namespace carve::hunkle {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view recordMagic = "hunkle-hunks 1";

// What a blob written this way holds of the preview's hunks of one file:
// for each hunk with staged rows, where it starts in the preview's base, how
// many lines its staged rows add (less those they remove), and which of its
// changed rows are staged ('1') or not ('0').
struct stagedHunk {
  std::size_t oldStart = 0;
  long delta = 0;
  std::string rows;
};
using hunkRecord = std::map<std::size_t, stagedHunk>;  // by name

std::string recordPath(const std::string& stateDir, std::string_view oid) {
  return (fs::path(stateDir) / "selections" / ("hunks-" + std::string(oid))).string();
}

std::string recordBody(const std::string& path, const std::string& base, const hunkRecord& r) {
  std::string body = path + "\n" + base + "\n";
  for (const auto& [name, h] : r)
    body += std::to_string(name) + " " + std::to_string(h.oldStart) + " " +
            std::to_string(h.delta) + " " + h.rows + "\n";
  return body;
}

// The record of blob `oid` for `path` over `base`, when there is one that
// reads.
std::optional<hunkRecord> readHunkRecord(const platform::fileSystem& files,
                                         const std::string& stateDir, const std::string& oid,
                                         const std::string& path, const std::string& base) {
  const std::optional<std::string> text = files.readFile(recordPath(stateDir, oid));
  if (!text) return std::nullopt;
  const std::size_t nl = text->find('\n');
  if (nl == std::string::npos) return std::nullopt;
  const std::string_view head = std::string_view(*text).substr(0, nl);
  const std::string_view body = std::string_view(*text).substr(nl + 1);
  if (head != std::string(recordMagic) + " " + text::hex8(text::fnv1a(body))) return std::nullopt;
  const std::string prefix = path + "\n" + base + "\n";
  if (!body.starts_with(prefix)) return std::nullopt;
  hunkRecord r;
  std::string_view rest = body.substr(prefix.size());
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    if (end == std::string_view::npos) return std::nullopt;
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    std::size_t name = 0, oldStart = 0, magnitude = 0;
    if (!text::takeDecimal(line, name) || !line.starts_with(' ')) return std::nullopt;
    line.remove_prefix(1);
    if (!text::takeDecimal(line, oldStart) || !line.starts_with(' ')) return std::nullopt;
    line.remove_prefix(1);
    const bool negative = line.starts_with('-');
    if (negative) line.remove_prefix(1);
    if (!text::takeDecimal(line, magnitude) || !line.starts_with(' ')) return std::nullopt;
    line.remove_prefix(1);
    if (line.find_first_not_of("01") != std::string_view::npos) return std::nullopt;
    const long delta = static_cast<long>(magnitude);
    r[name] = {oldStart, negative ? -delta : delta, std::string(line)};
  }
  return r;
}

void writeHunkRecord(platform::fileSystem& files, const std::string& stateDir,
                     const std::string& oid, const std::string& path, const std::string& base,
                     const hunkRecord& r) {
  const std::string body = recordBody(path, base, r);
  const std::string text =
      std::string(recordMagic) + " " + text::hex8(text::fnv1a(body)) + "\n" + body;
  static_cast<void>(files.replaceFile(recordPath(stateDir, oid), text));  // only ever a help
}

// The patch that turns `before` into `after` at old line `start` of `path`,
// the lines both share at either end as context, behind a guard: a patch of
// the entry's blob `oid` to itself, which git applies only to that blob.
std::string guardedPatch(const std::string& path, const std::string& oid, std::size_t start,
                         std::string_view before, std::string_view after) {
  const std::vector<std::string_view> a = splitLines(before), b = splitLines(after);
  std::size_t head = 0;
  while (head < a.size() && head < b.size() && a[head] == b[head]) ++head;
  std::size_t tail = 0;
  while (tail < a.size() - head && tail < b.size() - head &&
         a[a.size() - 1 - tail] == b[b.size() - 1 - tail])
    ++tail;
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

// The rows of hunk `h` staged before request `r` (as `record` says; none
// when it says nothing of the hunk) and after it; nullopt when the record
// does not fit the hunk.
std::optional<std::pair<stagedHunk, stagedHunk>> stagedRows(const diffHunk& h,
                                                            const hunkRecord& record,
                                                            const keptHunkRequest& r) {
  const std::size_t changed = static_cast<std::size_t>(
      std::count_if(h.rows.begin(), h.rows.end(), [](const diffRow& x) { return x.tag != ' '; }));
  stagedHunk before{h.oldStart, 0, std::string(changed, '0')};
  if (auto it = record.find(r.name); it != record.end()) {
    if (it->second.oldStart != h.oldStart || it->second.rows.size() != changed) return std::nullopt;
    before = it->second;
  }
  stagedHunk after = before;
  std::size_t row = 0;
  after.delta = 0;
  for (const diffRow& x : h.rows) {
    if (x.tag == ' ') continue;
    ++row;
    if (rowNamed(r.rows, row)) after.rows[row - 1] = '1';
    if (after.rows[row - 1] == '1') after.delta += x.tag == '+' ? 1 : -1;
  }
  return std::pair{std::move(before), std::move(after)};
}

// The entry of `path` in the index file, when the short way can stage it: a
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
std::optional<diffHunk> listedHunk(const keptHunkRequest& r) {
  auto parsed = parseHunks(r.kept->rows);
  if (!parsed || parsed->size() != 1) return std::nullopt;
  diffHunk& h = parsed->front();
  if (h.oldCount == 0 || h.newCount == 0 || h.newStart != r.anchor->newStart ||
      h.newCount != r.anchor->newCount || changeHash(h.rows) != r.anchor->hash ||
      rowsMisfit(r.rows, h, r.name))
    return std::nullopt;
  return std::move(h);
}

}  // namespace

result<keptHunkOutcome> stageKeptHunk(const gitRepo& git, const gitCommands& commands,
                                      const keptHunkRequest& r) {
  constexpr auto longWay = keptHunkOutcome::longWay;
  const keptObject& kept = *r.kept;
  const anchorSpec& anchor = *r.anchor;
  const std::size_t idBytes = anchor.base.size() / 2;
  if (git.indexFile().empty() || git.stateDir().empty() || kept.rows.empty() ||
      kept.stamp.empty() || anchor.type != anchorSpec::kind::hunk ||
      (idBytes != 20 && idBytes != 32) || anchor.base.size() != 2 * idBytes)
    return longWay;
  platform::fileSystem& files = git.files();
  if (worktreeStamp(files.info((fs::path(git.top()) / r.path).string(), false)) != kept.stamp)
    return longWay;

  const std::optional<diffHunk> listed = listedHunk(r);
  if (!listed) return longWay;
  const diffHunk& h = *listed;

  // The entry, and what of the preview's hunks of this file it holds.
  const std::optional<indexFileEntry> found = stageableEntry(git, r.path, idBytes);
  if (!found) return longWay;
  const indexFileEntry& entry = *found;
  // The preview's blob holds nothing of them unless a call found its text
  // already there and recorded the rows it stands for.
  hunkRecord record;
  if (auto read = readHunkRecord(files, git.stateDir(), entry.oid, r.path, anchor.base))
    record = std::move(*read);
  else if (entry.oid != anchor.base)
    return longWay;

  // The hunk's two sides as texts of their own, and its rows before and
  // after this request.
  std::string oldText, newText;
  for (const diffRow& row : h.rows) {
    if (row.tag != '+') oldText += rowBytes(row);
    if (row.tag != '-') newText += rowBytes(row);
  }
  diffHunk local = h;
  local.oldStart = local.newStart = 1;
  auto d = makeFileDiff(oldText, newText, {local});
  if (!d) return longWay;
  const auto rows = stagedRows(h, record, r);
  if (!rows) return longWay;
  const auto& [before, after] = *rows;
  if (after.rows == before.rows) return keptHunkOutcome::staged;  // staged already
  const auto flagged = [&](const std::string& flags) {
    return hunkRowsSelection(*d, local, [&](std::size_t n) { return flags[n - 1] == '1'; });
  };
  const std::string staged = render(*d, flagged(before.rows));
  const std::string wanted = render(*d, flagged(after.rows));
  if (staged == wanted) {
    // The entry holds the wanted text already (rows that cancel out): there
    // is nothing to write, and the record says which rows it stands for now.
    record[r.name] = after;
    writeHunkRecord(files, git.stateDir(), entry.oid, r.path, anchor.base, record);
    return keptHunkOutcome::staged;
  }

  // Where the hunk begins in the staged text: its line in the preview's
  // base, moved by what is staged of the hunks above it.
  long start = static_cast<long>(h.oldStart);
  for (const auto& [name, other] : record)
    if (name != r.name && other.oldStart < h.oldStart) start += other.delta;
  if (start < 1) return longWay;
  auto w = applyToIndex(
      commands, guardedPatch(r.path, entry.oid, static_cast<std::size_t>(start), staged, wanted));
  // Another process holding the index would hold up the long way as well;
  // any other refusal (the entry moved on, a patch git will not read) is left
  // to it, which reads everything afresh and stages or refuses.
  if (!w && indexIsLocked(w.error())) return std::unexpected(w.error());
  if (!w || *w == written::stale) return longWay;

  // The record of the blob just written.
  if (const std::optional<std::string> now = files.readFile(git.indexFile())) {
    const indexFileEntry result = readIndexEntry(*now, r.path, idBytes);
    if (result.result == indexFileEntry::outcome::found) {
      record[r.name] = after;
      writeHunkRecord(files, git.stateDir(), result.oid, r.path, anchor.base, record);
    }
  }
  return keptHunkOutcome::staged;
}

}  // namespace carve::hunkle
