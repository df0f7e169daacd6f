#include "hunkle/staging/add.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "hunkle/git/blob_id.h"
#include "hunkle/git/diff_files.h"
#include "hunkle/git/index_plumbing.h"
#include "hunkle/git/paths.h"
#include "hunkle/git/unified_diff.h"
#include "hunkle/staging/notation.h"
#include "hunkle/staging/one_process.h"
#include "hunkle/staging/selection.h"
#include "hunkle/state/diff_cache.h"
#include "hunkle/state/kept_preview.h"
#include "hunkle/state/records.h"
#include "text/excerpt.h"
#include "text/utf8.h"

namespace carve::hunkle {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view emptyBlob = "e69de29bb2d1d6434b8b29ae775ad8c2e48c5391";
// Context that makes git print the whole file in one hunk.
constexpr std::size_t wholeFile = 1'000'000'000;

// What git said, without the command and "fatal: " before it.
std::string gitComplaint(const error& e) {
  std::string_view m = e.message();
  if (auto at = m.find(": fatal: "); at != std::string_view::npos)
    return std::string(m.substr(at + 9));
  return std::string(m);
}

// What a refusal tells the user to do when the listed changes no longer
// match the repository.
constexpr std::string_view listAgain = "; run git carve again";

// One file being staged: its repository path and the name the caller gave.
struct target {
  const gitRepo& git;      // where the repository and hunkle's state are
  const gitCommands& cmd;  // every git command, through the seam
  std::string path, name;

  std::unexpected<error> refuse(std::string_view why) const {
    return fail("cannot stage " + text::excerpt(name) + ": " + std::string(why));
  }
};

std::string itemText(const lineItem& it) {
  std::string s = it.old ? "-" : "+";
  s += std::to_string(it.first);
  if (it.last != it.first) s += "-" + std::to_string(it.last);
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

// The worktree file of `t`, as the file system tells it (not following a
// final symbolic link unless `followLinks`); nullopt when there is none.
std::optional<platform::fileInfo> worktreeFile(const target& t, bool followLinks) {
  return t.git.files().info((fs::path(t.git.top()) / t.path).string(), followLinks);
}

// The refusal when the index entry no longer holds what the selection was
// computed against.
std::unexpected<error> stagedChanged(const target& t) {
  return t.refuse("its staged content changed since the changes were listed" +
                  std::string(listAgain));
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
    const std::optional<platform::fileInfo> file = worktreeFile(t, true);
    auto m = regularFileMode(t.cmd, "", file && file->ownerExecutable);
    if (!m) return std::unexpected(m.error());
    mode = *m;
  }
  auto w = applyToIndex(t.cmd, textPatch(t.path, from, current, content, removes, mode));
  if (!w) return std::unexpected(w.error());
  if (*w == written::stale) return stagedChanged(t);
  if (removes) return std::string();
  if (idWidth == 40) return sha1BlobId(content);
  auto after = readEntry(t.cmd, t.path);
  if (!after) return std::unexpected(after.error());
  return after->oid;
}
// A request in long form: LINES, or an anchor and the changed rows of its
// hunk to take (all when none are named), and the BASE it names.
struct textRequest {
  std::optional<lineSpec> picked;
  std::optional<anchorSpec> anchor;
  std::vector<lineItem> rows;
  std::optional<std::string> base;
  std::string text;
  std::size_t name = 0;            // the short name it was given by, or 0
  std::optional<keptObject> kept;  // what the preview kept under that name
};

// What the preview kept for a short name, checked against the file.
result<keptObject> keptFor(const target& t, std::size_t name) {
  const std::string hunk = "hunk " + std::to_string(name);
  const lookup kept = findKept(t.git.files(), t.git.stateDir(), name);
  switch (kept.result) {
    case lookup::outcome::missing:
      return t.refuse("hunkle's list of the changes is gone" + std::string(listAgain));
    case lookup::outcome::damaged:
      return t.refuse("hunkle's list of the changes is damaged" + std::string(listAgain));
    case lookup::outcome::unknown:
      return t.refuse(hunk + " is not among the changes listed last" + std::string(listAgain));
    case lookup::outcome::found:
      break;
  }
  if (kept.object.path != t.path)
    return t.refuse(hunk + " is a change of " + displayName(kept.object.path) +
                    ", not of this file");
  return kept.object;
}

result<textRequest> parseRequest(const target& t, const addRequest& request) {
  textRequest r;
  r.text = request.value;
  const bool lines = request.kind == addRequest::by::lines;
  if (isShortForm(request.value)) {
    auto named = parseShort(request.value, lines);
    if (!named) return std::unexpected(named.error());
    auto kept = keptFor(t, named->name);
    if (!kept) return std::unexpected(kept.error());
    auto anchor = parseAnchor(kept->anchor);
    if (!anchor)
      return t.refuse("hunkle's list of the changes is damaged" + std::string(listAgain));
    r.kept = std::move(*kept);
    if (!named->rows.empty() && anchor->type != anchorSpec::kind::hunk &&
        anchor->type != anchorSpec::kind::staged)
      return t.refuse("hunk " + std::to_string(named->name) +
                      " has no rows to choose from; stage it by its anchor");
    r.anchor = std::move(*anchor);
    r.rows = std::move(named->rows);
    r.name = named->name;
  } else if (lines) {
    auto parsed = parseLineSpec(request.value);
    if (!parsed) return std::unexpected(parsed.error());
    // Numbers without a BASE could be taken for another preview's rows.
    if (!parsed->base)
      return fail("invalid line selection \"" + text::excerpt(request.value) + "\"");
    r.picked = std::move(*parsed);
  } else {
    auto parsed = parseAnchor(request.value);
    if (!parsed) return std::unexpected(parsed.error());
    r.anchor = std::move(*parsed);
  }
  r.base = r.picked ? r.picked->base : std::optional<std::string>(r.anchor->base);
  return r;
}

// Stages the request against `diff` (BASE -> worktree) and its hunks, given
// the current index text. `anyPosition`: look an anchor up by its changes
// alone (its BASE could not be read).
status stageAgainst(const target& t, const textRequest& r, const fileDiff& diff,
                    const std::vector<diffHunk>& hunks, bool anyPosition, const indexEntry& entry,
                    bool inWorktree, std::string_view current, std::size_t idWidth) {
  selection wanted = emptySelection(diff);
  if (r.picked) {
    auto s = linesSelection(t, diff, *r.picked);
    if (!s) return std::unexpected(s.error());
    wanted = std::move(*s);
  } else {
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
    if (auto misfit = rowsMisfit(r.rows, *match, r.name)) return t.refuse(*misfit);
    wanted =
        hunkRowsSelection(diff, *match, [&](std::size_t row) { return rowNamed(r.rows, row); });
  }
  // What is staged already: as recorded by the call that wrote this blob
  // over the same diff, else read back from the text.
  std::optional<selection> recorded;
  if (entry.present && entry.oid != emptyBlob)
    recorded = readRecord(t.git.files(), t.git.stateDir(), entry.oid, diff, current);
  // An index that still holds the base text has nothing of the diff staged,
  // however its lines could otherwise be read.
  if (!recorded && render(diff, emptySelection(diff)) == current) recorded = emptySelection(diff);
  result<selection> staged =
      recorded ? result<selection>(std::move(*recorded)) : recoverSelection(diff, current, wanted);
  if (!staged) return stagedChanged(t);
  selection chosen = unite(*staged, wanted);
  std::string content = render(diff, chosen);
  auto written = writeEntry(t, entry, inWorktree, content, current, idWidth);
  if (!written) return std::unexpected(written.error());
  // A selection can render the very text the index holds already (a line
  // moved off and put back): the record then goes to the unchanged blob, so
  // the next call does not read it as nothing staged.
  const bool unchanged = written->empty() && entry.present && content == current;
  writeRecord(t.git.files(), t.git.stateDir(), unchanged ? entry.oid : *written, diff, chosen);
  return {};
}

// The old and new texts of a diff made with the whole file as context.
void sidesOf(const std::vector<diffHunk>& full, std::string& oldText, std::string& newText) {
  for (const diffHunk& h : full)
    for (const diffRow& row : h.rows) {
      if (row.tag != '+') oldText += rowBytes(row);
      if (row.tag != '-') newText += rowBytes(row);
    }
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
  if (!blobs->front().found) return fail("cannot read blob " + oid + " of " + t.name);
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
  const std::optional<platform::fileInfo> file = worktreeFile(t, false);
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
  for (auto& o : diffOptions(wholeFile)) args.push_back(std::move(o));
  args.push_back("--");
  args.push_back(t.path);
  std::string warnings;
  auto out = t.cmd.run(args, std::nullopt, &warnings);
  if (!out) return std::unexpected(out.error());
  st.patch = std::make_unique<std::string>(std::move(*out));
  if (warnings.find("will be replaced by") != std::string::npos) {
    // The line-ending conversion does not round-trip: `git add` refuses it
    // when core.safecrlf says so, and so does this.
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
    if (full->size() > 1) return fail("malformed diff output: more than one hunk for " + t.name);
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
result<std::string> diffFromBase(const target& t, fileState& st, const std::string& base) {
  if (st.worktreeOid.empty()) {
    auto oid = storeText(t.cmd, st.worktree);
    if (!oid) return std::unexpected(oid.error());
    st.worktreeOid = *oid;
  }
  std::vector<std::string> args = {"diff"};
  for (auto& o : diffOptions(wholeFile)) args.push_back(std::move(o));
  args.push_back(base + "^{blob}");
  args.push_back(st.worktreeOid);
  args.push_back("--");
  auto out = t.cmd.run(args);
  if (!out) return fail("unknown base " + base);
  return out;
}

status stageText(const target& t, const textRequest& r) {
  auto state = readState(t);
  if (!state) return std::unexpected(state.error());
  fileState& st = *state;

  // D0, the diff from BASE to the worktree, and the texts it points into.
  std::string baseText, basePatch;
  std::vector<diffHunk> baseHunks;
  std::optional<fileDiff> kept;
  const bool sha1Repository = st.idWidth == 40;
  const std::vector<diffHunk>* hunks = &st.full;
  const std::string* oldText = &st.current;
  bool anyPosition = false;
  const bool baseIsCurrent =
      !r.base || (*r.base == "0" ? st.current.empty()
                                 : st.entry.present && st.entry.oid != emptyBlob &&
                                       st.entry.oid.starts_with(*r.base));
  if (!baseIsCurrent && *r.base == "0") {
    oldText = &baseText;
    hunks = nullptr;
  } else if (!baseIsCurrent && sha1Repository &&
             (kept =
                  readKeptDiff(t.git.files(), t.git.stateDir(), *r.base, st.worktree, baseText))) {
    oldText = &baseText;
    hunks = nullptr;
  } else if (!baseIsCurrent) {
    auto patch = diffFromBase(t, st, *r.base);
    if (!patch && r.picked)
      return t.refuse("the changes were listed against " + *r.base +
                      ", which is not a blob of this repository" + std::string(listAgain));
    if (!patch) {
      anyPosition = true;  // look the anchor's hunk up in the current diff
    } else {
      basePatch = std::move(*patch);
      if (basePatch.find("\nBinary files ") != std::string::npos)
        return t.refuse("binary file; stage it by its anchor");
      auto parsed = parseHunks(basePatch);
      if (!parsed) return std::unexpected(parsed.error());
      baseHunks = std::move(*parsed);
      std::string ignored;
      if (baseHunks.empty()) baseText = st.worktree;
      sidesOf(baseHunks, baseText, ignored);
      oldText = &baseText;
      hunks = &baseHunks;
    }
  }
  fileDiff diff;
  if (kept) {
    diff = std::move(*kept);
  } else {
    if (hunks == &st.full && st.full.empty()) hunks = nullptr;  // equal texts, or a new file
    if (hunks == nullptr) {
      diff = wholeFileDiff(*oldText, st.worktree);
    } else {
      auto made = makeFileDiff(*oldText, st.worktree, *hunks);
      if (!made) return std::unexpected(made.error());
      diff = std::move(*made);
      // Later calls on this file ask for the same diff from the same base.
      if (sha1Repository) keepDiff(t.git.files(), t.git.stateDir(), *oldText, st.worktree, diff);
    }
  }
  return stageAgainst(t, r, diff, groupHunks(diff, 3), anyPosition, st.entry, st.inWorktree,
                      st.current, st.idWidth);
}

// Whether the entry is what the anchor's BASE names: the blob BASE, or for
// "0" no entry, or an empty one (intent-to-add; git tells it from a staged
// empty file when the patch is applied).
bool entryIsBase(const indexEntry& entry, const std::string& base) {
  if (base == "0")
    return !entry.present || entry.oid.starts_with("e69de29b") ||
           entry.oid.starts_with("473a0f4c");  // the empty blob, SHA-1 and SHA-256
  return entry.present && entry.oid.starts_with(base);
}

// Applies a blob patch; a refusal when the entry moved on meanwhile.
status applyBlobs(const target& t, const std::optional<entrySide>& from,
                  const std::optional<entrySide>& to) {
  auto w = applyToIndex(t.cmd, blobPatch(t.path, from, to));
  if (!w) return std::unexpected(w.error());
  if (*w == written::stale) return stagedChanged(t);
  return {};
}

// A whole-file anchor: the file as `git add` stores it, when it is still the
// blob the preview saw. A regular file is written by blob ids (so git checks
// the entry); a symbolic link or a submodule is handed to `git add` once its
// entry has been checked.
status stageWholeFile(const target& t, const indexEntry& entry, const anchorSpec& a) {
  const std::optional<platform::fileInfo> file = worktreeFile(t, false);
  const auto changed = [&] {
    return t.refuse("the file changed since its changes were listed" + std::string(listAgain));
  };
  const std::optional<entrySide> from = entry.present && !(a.base == "0")
                                            ? std::optional<entrySide>({entry.mode, entry.oid})
                                            : std::nullopt;
  if (!file) {
    if (a.oid.find_first_not_of('0') != std::string::npos) return changed();
    if (!from) return {};
    return applyBlobs(t, from, std::nullopt);
  }
  const bool regular = file->type == platform::fileInfo::kind::regular;
  if (!regular || (from && !from->mode.starts_with("100"))) {
    auto r = t.cmd.runLocked({"add", "--", t.path});
    if (!r) return std::unexpected(r.error());
    return {};
  }
  auto oid = storeWorktreeFile(t.cmd, t.path);
  if (!oid) return t.refuse(gitComplaint(oid.error()));
  if (!oid->starts_with(a.oid)) return changed();
  const std::optional<platform::fileInfo> target = worktreeFile(t, true);
  auto mode = regularFileMode(t.cmd, from ? from->mode : "", target && target->ownerExecutable);
  if (!mode) return std::unexpected(mode.error());
  if (from && from->oid == *oid && from->mode == *mode) return {};
  auto done = applyBlobs(t, from, entrySide{*mode, *oid});
  // An empty file staged already reads like an intent-to-add entry; git
  // refuses to create it again, and nothing is left to do.
  if (!done && !from && entry.present && entry.oid == *oid) return {};
  return done;
}

// A mode, deletion or whole-file anchor, checked against the entry the
// preview saw.
status stageWhole(const target& t, const anchorSpec& a) {
  auto entry = readEntry(t.cmd, t.path);
  if (!entry) return std::unexpected(entry.error());
  if (entry->unmerged) return t.refuse("the path is unmerged");
  switch (a.type) {
    case anchorSpec::kind::mode: {
      if (!entry->present) return t.refuse("not in the index");
      if (entry->mode == a.mode) return {};
      // The text may have been staged since (its BASE moved on); the mode
      // must still be the other regular file mode.
      if (!entry->mode.starts_with("100")) return stagedChanged(t);
      return applyBlobs(t, entrySide{entry->mode, entry->oid}, entrySide{a.mode, entry->oid});
    }
    case anchorSpec::kind::remove: {
      if (worktreeFile(t, false)) return t.refuse("the file still exists in the working tree");
      if (!entry->present) return {};
      if (!entryIsBase(*entry, a.base)) return stagedChanged(t);
      return applyBlobs(t, entrySide{entry->mode, entry->oid}, std::nullopt);
    }
    default:
      if (!entryIsBase(*entry, a.base)) {
        // Staged already, as a repeated call finds it.
        if (entry->present && entry->oid.starts_with(a.oid) && worktreeFile(t, false)) return {};
        return stagedChanged(t);
      }
      return stageWholeFile(t, *entry, a);
  }
}
}  // namespace

result<addWay> stageChange(const gitRepo& git, const gitCommands& commands,
                           const addRequest& request) {
  auto path = repoPath(git.prefix(), request.file);
  if (!path)
    return fail("cannot stage " + text::excerpt(request.file) + ": " + path.error().message());
  target t{git, commands, *path, request.file};
  auto r = parseRequest(t, request);
  if (!r) return std::unexpected(r.error());
  const auto tookWholeFile = [](const status& done) -> result<addWay> {
    if (!done) return std::unexpected(done.error());
    return addWay::wholeFile;
  };
  // A change the preview left staged is in the index already, rows and all:
  // no git process at all.
  if (r->anchor && r->anchor->type == anchorSpec::kind::staged) return addWay::oneProcess;
  if (r->anchor && r->anchor->type != anchorSpec::kind::hunk)
    return tookWholeFile(stageWhole(t, *r->anchor));
  if (r->kept) {
    auto quick = stageKeptHunk(git, commands, {t.path, r->name, &*r->kept, &*r->anchor, r->rows});
    if (!quick) return std::unexpected(quick.error());
    if (*quick == keptHunkOutcome::staged) return addWay::oneProcess;
  }
  return tookWholeFile(stageText(t, *r));
}

result<addWay> stageChange(const gitRepo& git, const addRequest& request) {
  return stageChange(git, git, request);
}

}  // namespace carve::hunkle
