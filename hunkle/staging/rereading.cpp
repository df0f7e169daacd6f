// The rereading way of staging text: the file and its entry read from git
// again, the selection rendered and its whole text written (rereading.h).

#include "hunkle/staging/rereading.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hunkle/git/blob_id.h"
#include "hunkle/git/diff_files.h"
#include "hunkle/git/index_plumbing.h"
#include "hunkle/git/unified_diff.h"
#include "hunkle/staging/recorded_selection.h"
#include "hunkle/staging/selection.h"
#include "hunkle/state/diff_cache.h"
#include "hunkle/state/records.h"

namespace carve::hunkle {
namespace {

constexpr std::string_view emptyBlob = "e69de29bb2d1d6434b8b29ae775ad8c2e48c5391";
// Lines of context enough for git to print every line of the file in one
// hunk.
constexpr std::size_t allLinesContext = 1'000'000'000;

std::string itemText(const lineItem& it) {
  std::string s = it.old ? "-" : "+";
  s += std::to_string(it.first);
  if (it.last != it.first) {
    s += '-';
    s += std::to_string(it.last);
  }
  return s;
}

result<selection> linesSelection(const target& t, const fileDiff& d, const lineSpec& picked) {
  selection changed = fullSelection(d), s = emptySelection(d);
  for (const lineItem& it : picked.items) {
    const std::vector<bool>& pool = it.old ? changed.oldLines : changed.newLines;
    std::vector<bool>& into = it.old ? s.oldLines : s.newLines;
    std::size_t count = 0;
    for (std::size_t i = it.first; i <= it.last && i <= pool.size(); ++i)
      if (pool[i - 1]) into[i - 1] = true, ++count;
    if (count == 0) return t.refuse(itemText(it) + " names no changed line");
  }
  return s;
}

// Writes `content` as the entry's text (or removes the entry when the file
// is gone and nothing is left), through a patch git applies only while the
// entry holds `current`. Returns the id of the blob written, or "" when
// nothing was written or the entry was removed. `idWidth`: the length of
// the repository's object ids.
result<std::string> writeEntry(const target& t, const indexEntry& entry, bool inWorktree,
                               const std::string& content, std::string_view current,
                               std::size_t idWidth) {
  const bool removes = !inWorktree && content.empty();
  if (removes && !entry.present) return std::string();
  if (!removes && entry.present && !entry.intentToAdd && content == current) return std::string();
  indexEntry from = entry;
  if (removes) from.intentToAdd = false;  // its empty text goes
  std::string mode = entry.mode;
  if (!entry.present) {
    const std::optional<platform::fileInfo> file = t.worktreeFile(true);
    auto m = regularFileMode(t.cmd, "", file && file->ownerExecutable);
    if (!m) return std::unexpected(m.error());
    mode = *m;
  }
  auto w = applyToIndex(t.cmd, textPatch(t.path, from, current, content, removes, mode));
  if (!w) return std::unexpected(w.error());
  if (*w == written::stale) return t.stagedChanged();
  if (removes) return std::string();
  if (idWidth == 40) return sha1BlobId(content);
  auto after = readEntry(t.cmd, t.path);
  if (!after) return std::unexpected(after.error());
  return after->oid;
}

// The old and new texts of a diff made with the whole file as context.
void sidesOf(const std::vector<diffHunk>& full, std::string& oldText, std::string& newText) {
  for (const diffHunk& h : full) appendSides(h, oldText, newText);
}

// Everything about the file that staging needs. The worktree text is taken
// from `git diff-files`, which converts it exactly as `git add` would (with
// the index in view, so a blob that already holds CR keeps it).
struct fileState {
  indexEntry entry;  // an intent-to-add entry reads as the empty blob
  bool inWorktree = false;
  std::string current, worktree, worktreeOid;
  std::size_t idWidth = 40;            // of the repository's object ids
  std::unique_ptr<std::string> patch;  // owns the rows of `full`; stays put when moved
  std::vector<diffHunk> full;          // current -> worktree, whole file as context
};

result<std::string> readBlob(const target& t, const std::string& oid) {
  auto blobs = readBlobs(t.cmd, {oid});
  if (!blobs) return std::unexpected(blobs.error());
  if (!blobs->front().found) return fail("cannot read blob " + oid + " of " + t.request.name);
  return std::move(blobs->front().content);
}

status readUnlisted(const target& t, fileState& st) {
  auto entry = readEntry(t.cmd, t.path);
  if (!entry) return std::unexpected(entry.error());
  if (entry->unmerged) return t.refuse("the path is unmerged");
  st.entry = *entry;
  st.idWidth = st.entry.oid.size();
  if (st.entry.present) {
    if (st.entry.mode.starts_with("12") || st.entry.mode.starts_with("16"))
      return t.refuse("not a regular file; stage it by its anchor");
    auto text = readBlob(t, st.entry.oid);
    if (!text) return std::unexpected(text.error());
    st.current = *text;
    st.worktree = st.current;  // unchanged as far as git is concerned
    st.inWorktree = true;
    return {};
  }
  const std::optional<platform::fileInfo> file = t.worktreeFile(false);
  st.inWorktree = file.has_value();
  if (!st.inWorktree) return {};
  if (file->type != platform::fileInfo::kind::regular)
    return t.refuse("not a regular file; stage it by its anchor");
  auto oid = storeWorktreeFile(t.cmd, t.path);
  if (!oid) return t.refuse(gitComplaint(oid.error()));
  st.worktreeOid = *oid;
  st.idWidth = oid->size();
  auto text = readBlob(t, st.worktreeOid);
  if (!text) return std::unexpected(text.error());
  st.worktree = *text;
  return {};
}

result<fileState> readState(const target& t) {
  fileState st;
  // One path: the threads that check the index entries' stat data in
  // parallel would cost more to start than they save.
  std::vector<std::string> args = {"-c", "core.preloadIndex=false", "diff-files",
                                   "-z", "--patch-with-raw",        "--ignore-submodules=dirty"};
  for (auto& o : diffOptions(allLinesContext)) args.push_back(std::move(o));
  args.push_back("--");
  args.push_back(t.path);
  std::string warnings;
  auto out = t.cmd.run(args, std::nullopt, &warnings);
  if (!out) return std::unexpected(out.error());
  st.patch = std::make_unique<std::string>(std::move(*out));
  // git warns "... will be replaced by ..." on its standard error (read under
  // LC_ALL=C, git_process.h) when the line-ending conversion does not
  // round-trip: `git add` refuses it when core.safecrlf says so, and so does
  // this.
  if (warnings.find("will be replaced by") != std::string::npos) {
    auto check = storeWorktreeFile(t.cmd, t.path);
    if (!check) return t.refuse(gitComplaint(check.error()));
  }
  auto parsed = parseDiffFiles(*st.patch);
  if (!parsed) return std::unexpected(parsed.error());
  const rawEntry* e = nullptr;
  for (const rawEntry& x : parsed->entries)
    if (x.path == t.path) e = &x;
  if (e == nullptr) {
    auto done = readUnlisted(t, st);
    if (!done) return std::unexpected(done.error());
    return st;
  }
  if (e->status == 'U') return t.refuse("the path is unmerged");
  if (e->status == 'T' || e->oldMode.starts_with("12") || e->oldMode.starts_with("16") ||
      e->newMode.starts_with("12") || e->newMode.starts_with("16"))
    return t.refuse("not a regular file; stage it by its anchor");
  const bool ita = e->status == 'A';
  st.entry.present = true;
  st.entry.intentToAdd = ita;
  st.entry.mode = ita ? e->newMode : e->oldMode;
  st.entry.oid = ita ? std::string(emptyBlob) : e->oldOid;
  st.idWidth = e->oldOid.size();
  st.inWorktree = e->status != 'D';
  auto section = parsed->sections.find(t.path);
  if (section != parsed->sections.end()) {
    if (isBinarySection(section->second.back()))
      return t.refuse("binary file; stage it by its anchor");
    auto full = parseHunks(section->second.back());
    if (!full) return std::unexpected(full.error());
    if (full->size() > 1)
      return fail("malformed diff output: more than one hunk for " + t.request.name);
    st.full = std::move(*full);
  }
  if (!st.full.empty()) {
    sidesOf(st.full, st.current, st.worktree);
  } else if (!ita) {  // a mode or stat change only: the texts are equal
    auto text = readBlob(t, st.entry.oid);
    if (!text) return std::unexpected(text.error());
    st.current = *text;
    if (st.inWorktree) st.worktree = st.current;
  }
  return st;
}

// The diff BASE -> worktree when BASE is not the current index blob: the
// worktree text is stored as a blob and diffed by git. Fails with "unknown
// base" when git cannot read BASE as a blob.
result<std::string> gitDiffFromBase(const target& t, fileState& st, const std::string& base) {
  if (st.worktreeOid.empty()) {
    auto oid = storeText(t.cmd, st.worktree);
    if (!oid) return std::unexpected(oid.error());
    st.worktreeOid = *oid;
  }
  std::vector<std::string> args = {"diff"};
  for (auto& o : diffOptions(allLinesContext)) args.push_back(std::move(o));
  args.push_back(base + "^{blob}");
  args.push_back(st.worktreeOid);
  args.push_back("--");
  auto out = t.cmd.run(args);
  if (!out) return fail("unknown base " + base);
  return out;
}

// The rows the request names, as a selection over `diff` (BASE -> worktree)
// whose hunks are `hunks`. `anyPosition`: look an anchor up by its changes
// alone (its BASE could not be read).
result<selection> wantedSelection(const target& t, const fileDiff& diff,
                                  const std::vector<diffHunk>& hunks, bool anyPosition) {
  const stagingRequest& r = t.request;
  if (r.picked) return linesSelection(t, diff, *r.picked);
  const diffHunk* match = nullptr;
  for (const diffHunk& h : hunks) {
    if (changeHash(h.rows) != r.anchor->hash) continue;
    if (!anyPosition && (h.newStart != r.anchor->newStart || h.newCount != r.anchor->newCount))
      continue;
    if (match != nullptr) return t.refuse("anchor " + r.text + " names more than one hunk");
    match = &h;
  }
  if (match == nullptr)
    return t.refuse("the file changed since its changes were listed" + std::string(listAgain));
  if (auto misfit = rowsMisfit(r.rows, *match, r.shortName)) return t.refuse(*misfit);
  return hunkRowsSelection(diff, *match, [&](std::size_t row) { return rowNamed(r.rows, row); });
}

// What the entry of `st` holds of `diff`: as its staging record says (when
// it is over the same BASE, `recordBase`), else read back from the text;
// nullopt when neither reads.
std::optional<selection> stagedSelection(const target& t, const fileDiff& diff,
                                         const std::vector<diffHunk>& hunks, const fileState& st,
                                         const std::string& recordBase, const selection& wanted) {
  if (st.entry.present && st.entry.oid != emptyBlob && !recordBase.empty()) {
    const std::optional<stagingRecord> record =
        readRecord(t.git.files(), t.git.stateDir(), st.entry.oid);
    if (record && record->path == t.path && record->base == recordBase)
      if (auto s = recordedSelection(*record, diff, hunks, st.current)) return s;
  }
  // An index that still holds the base text has nothing of the diff staged,
  // however its lines could otherwise be read.
  if (render(diff, emptySelection(diff)) == st.current) return emptySelection(diff);
  auto recovered = recoverSelection(diff, st.current, wanted);
  if (!recovered) return std::nullopt;
  return std::move(*recovered);
}

// Stages the request against `diff` (BASE -> worktree, its hunks `hunks`)
// given the file's state, and keeps the record of the blob written under
// `recordBase` (the full id of the diff's old text; none when empty).
status stageAgainst(const target& t, const fileDiff& diff, const std::vector<diffHunk>& hunks,
                    bool anyPosition, const fileState& st, const std::string& recordBase) {
  auto wanted = wantedSelection(t, diff, hunks, anyPosition);
  if (!wanted) return std::unexpected(wanted.error());
  const std::optional<selection> staged = stagedSelection(t, diff, hunks, st, recordBase, *wanted);
  if (!staged) return t.stagedChanged();
  selection chosen = unite(*staged, *wanted);
  std::string content = render(diff, chosen);
  auto written = writeEntry(t, st.entry, st.inWorktree, content, st.current, st.idWidth);
  if (!written) return std::unexpected(written.error());
  if (recordBase.empty()) return {};
  // A selection can render the very text the index holds already (a line
  // moved off and put back): the record then goes to the unchanged blob, so
  // the next call does not read it as nothing staged.
  const bool unchanged = written->empty() && st.entry.present && content == st.current;
  writeRecord(t.git.files(), t.git.stateDir(), unchanged ? st.entry.oid : *written,
              recordOf(t.path, recordBase, hunks, chosen));
  return {};
}

// The diff a request is staged against, BASE -> worktree, with the texts it
// views into: it is filled in place and never moved.
struct baseDiff {
  std::string baseText;         // BASE's text, when it is not the entry's
  std::string patch;            // git's diff of BASE to the worktree text, which `hunks` view
  std::vector<diffHunk> hunks;  // its hunks, the whole file as context
  fileDiff diff;
  bool anyPosition = false;  // BASE could not be read: an anchor is looked up by its changes alone
  std::string recordBase;    // the full id of the diff's old text, which names it in the
                             // record; empty when it cannot be known
};

// Whether BASE is the entry's own text: no BASE named, the entry's blob, or
// "0" for an entry without text.
bool baseIsEntry(const stagingRequest& r, const fileState& st) {
  if (!r.base) return true;
  if (*r.base == "0") return st.current.empty();
  return st.entry.present && st.entry.oid != emptyBlob && st.entry.oid.starts_with(*r.base);
}

// The diff from the entry's text, as `git diff-files` listed it (when it
// listed no hunk: one block for a new file, none for equal texts, so that
// lines of an unchanged file name no changed line).
status diffFromEntry(const target& t, const fileState& st, baseDiff& out) {
  const stagingRequest& r = t.request;
  if (st.full.empty()) {
    out.diff = oneBlockDiff(st.current, st.worktree);
  } else {
    auto made = makeFileDiff(st.current, st.worktree, st.full);
    if (!made) return std::unexpected(made.error());
    out.diff = std::move(*made);
    // Later calls on this file ask for the same diff from the same base.
    if (st.idWidth == 40)
      keepDiff(t.git.files(), t.git.stateDir(), st.current, st.worktree, out.diff);
  }
  out.recordBase = r.base && *r.base == "0" ? "0" : st.entry.oid;
  return {};
}

// The diff from BASE read from git's diff `patch` of BASE to the worktree
// text, the whole file as context.
status diffFromPatch(const target& t, const fileState& st, std::string patch, baseDiff& out) {
  out.patch = std::move(patch);
  if (out.patch.find("\nBinary files ") != std::string::npos)
    return t.refuse("binary file; stage it by its anchor");
  auto parsed = parseHunks(out.patch);
  if (!parsed) return std::unexpected(parsed.error());
  out.hunks = std::move(*parsed);
  std::string ignored;
  if (out.hunks.empty()) out.baseText = st.worktree;
  sidesOf(out.hunks, out.baseText, ignored);
  auto made = makeFileDiff(out.baseText, st.worktree, out.hunks);
  if (!made) return std::unexpected(made.error());
  out.diff = std::move(*made);
  // Later calls on this file ask for the same diff from the same base.
  if (st.idWidth == 40)
    keepDiff(t.git.files(), t.git.stateDir(), out.baseText, st.worktree, out.diff);
  return {};
}

// The diff from BASE when the index has moved on from it: from no text for
// "0", the kept diff when there is one, else git's diff of the two blobs.
// When git cannot read BASE, an anchor is looked up in the diff from the
// entry instead, and LINES are refused.
status diffFromOtherBase(const target& t, fileState& st, baseDiff& out) {
  const stagingRequest& r = t.request;
  const std::string& base = *r.base;
  const bool sha1Repository = st.idWidth == 40;
  std::optional<fileDiff> kept;
  if (sha1Repository)
    kept = readKeptDiff(t.git.files(), t.git.stateDir(), base, st.worktree, out.baseText);
  if (base == "0") {
    out.diff = oneBlockDiff(out.baseText, st.worktree);
  } else if (kept) {
    out.diff = std::move(*kept);
  } else {
    auto patch = gitDiffFromBase(t, st, base);
    if (!patch && r.picked)
      return t.refuse("the changes were listed against " + base +
                      ", which is not a blob of this repository" + std::string(listAgain));
    if (!patch) {
      out.anyPosition = true;
      return diffFromEntry(t, st, out);
    }
    if (status read = diffFromPatch(t, st, std::move(*patch), out); !read) return read;
  }
  if (base == "0" || base.size() == st.idWidth)
    out.recordBase = base;
  else if (sha1Repository)
    out.recordBase = sha1BlobId(out.baseText);
  return {};
}

// Stages the request in three steps: the file read from git, its diff
// against the request's BASE, and the selection staged against that diff.
status stageByRereading(const target& t) {
  auto state = readState(t);
  if (!state) return std::unexpected(state.error());
  baseDiff d;
  const status made = baseIsEntry(t.request, *state) ? diffFromEntry(t, *state, d)
                                                     : diffFromOtherBase(t, *state, d);
  if (!made) return std::unexpected(made.error());
  return stageAgainst(t, d.diff, groupHunks(d.diff, 3), d.anyPosition, *state, d.recordBase);
}

}  // namespace

status stageByRereading(const gitRepo& git, const stagingRequest& r) {
  return stageByRereading(target{git, r});
}

}  // namespace carve::hunkle
