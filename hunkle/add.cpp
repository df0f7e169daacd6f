#include "hunkle/add.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "hunkle/blob_id.h"
#include "hunkle/diff_cache.h"
#include "hunkle/diff_files.h"
#include "hunkle/kept_preview.h"
#include "hunkle/notation.h"
#include "hunkle/paths.h"
#include "hunkle/records.h"
#include "hunkle/selection.h"
#include "hunkle/unified_diff.h"
#include "text/utf8.h"

namespace carve::hunkle {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view emptyBlob = "e69de29bb2d1d6434b8b29ae775ad8c2e48c5391";
// Context that makes git print the whole file in one hunk.
constexpr std::size_t wholeFile = 1'000'000'000;

struct indexEntry {
  bool present = false;
  std::string mode, oid;
};

// What git said, without the command and "fatal: " before it.
std::string gitComplaint(const error& e) {
  std::string_view m = e.message();
  if (auto at = m.find(": fatal: "); at != std::string_view::npos)
    return std::string(m.substr(at + 9));
  return std::string(m);
}

// A decimal size as git prints it; false on anything else.
bool readSize(std::string_view text, std::size_t& size) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), size);
  return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

// What a refusal tells the user to do when the listed changes no longer
// match the repository.
constexpr std::string_view listAgain = "; run git carve again";

// One file being staged: its repository path and the name the caller gave.
struct target {
  const gitRepo& git;
  std::string path, name;

  std::unexpected<error> refuse(std::string_view why) const {
    return fail("cannot stage " + name + ": " + std::string(why));
  }
};

// The stage-0 entry of the path; fails when the path is unmerged.
result<indexEntry> readEntry(const target& t) {
  auto out = t.git.run({"ls-files", "-s", "-z", "--", t.path});
  if (!out) return std::unexpected(out.error());
  std::string_view rest = *out;
  indexEntry entry;
  while (!rest.empty()) {
    std::size_t end = rest.find('\0');
    std::string_view rec = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    std::size_t tab = rec.find('\t');
    if (tab == std::string_view::npos || rec.substr(tab + 1) != t.path) continue;
    std::string_view head = rec.substr(0, tab);  // "mode oid stage"
    std::size_t s1 = head.find(' '), s2 = head.rfind(' ');
    if (s1 == std::string_view::npos || s1 == s2) return fail("malformed ls-files output");
    if (head.substr(s2 + 1) != "0") return t.refuse("the path is unmerged");
    entry.present = true;
    entry.mode = head.substr(0, s1);
    entry.oid = head.substr(s1 + 1, s2 - s1 - 1);
  }
  return entry;
}

struct blob {
  bool found = false;
  std::string oid, content;
};

// The named objects through one `git cat-file --batch`; blobs only.
result<std::vector<blob>> readBlobs(const target& t, const std::vector<std::string>& names) {
  std::vector<blob> blobs;
  if (names.empty()) return blobs;
  std::string input;
  for (const auto& n : names) input += n + "\n";
  auto out = t.git.run({"cat-file", "--batch"}, input);
  if (!out) return std::unexpected(out.error());
  std::string_view rest = *out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::size_t nl = rest.find('\n');
    if (nl == std::string_view::npos) return fail("malformed cat-file output");
    std::string_view head = rest.substr(0, nl);
    rest.remove_prefix(nl + 1);
    blob b;
    std::size_t s1 = head.find(' '), s2 = head.rfind(' '), size = 0;
    if (s1 != std::string_view::npos && s1 != s2) {  // "OID TYPE SIZE"; else "NAME missing"
      if (!readSize(head.substr(s2 + 1), size) || rest.size() < size + 1)
        return fail("malformed cat-file output");
      if (head.substr(s1 + 1, s2 - s1 - 1) == "blob") {
        b.found = true;
        b.oid = head.substr(0, s1);
        b.content = rest.substr(0, size);
      }
      rest.remove_prefix(size + 1);
    }
    blobs.push_back(std::move(b));
  }
  return blobs;
}

// Whether changed row `row` (from 1) is among `rows`; every row when empty.
bool named(const std::vector<lineItem>& rows, std::size_t row) {
  if (rows.empty()) return true;
  for (const lineItem& r : rows)
    if (row >= r.first && row <= r.last) return true;
  return false;
}

// The changed rows of one hunk that `rows` names (all of them when empty).
selection hunkSelection(const fileDiff& d, const diffHunk& h, const std::vector<lineItem>& rows) {
  selection s = emptySelection(d);
  std::size_t old = h.oldCount == 0 ? h.oldStart : h.oldStart - 1;
  std::size_t now = h.newCount == 0 ? h.newStart : h.newStart - 1;
  std::size_t changed = 0;
  for (const diffRow& r : h.rows) {
    if (r.tag != ' ') ++changed;
    if (r.tag != '+') {
      if (r.tag == '-' && named(rows, changed)) s.oldLines[old] = true;
      ++old;
    }
    if (r.tag != '-') {
      if (r.tag == '+' && named(rows, changed)) s.newLines[now] = true;
      ++now;
    }
  }
  return s;
}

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

// The mode of a file not yet in the index, as `git add` would choose it.
result<std::string> newFileMode(const target& t) {
  const std::optional<platform::fileInfo> file = worktreeFile(t, true);
  if (!file || !file->ownerExecutable) return std::string("100644");
  auto out = t.git.run({"config", "--type=bool", "--default=true", "core.fileMode"});
  if (!out) return std::unexpected(out.error());
  return std::string(text::trim(*out) == "true" ? "100755" : "100644");
}

std::size_t lineCount(std::string_view text) {
  std::size_t n = 0;
  for (char c : text) n += c == '\n';
  return text.empty() || text.back() == '\n' ? n : n + 1;
}

void appendRows(std::string& patch, char tag, std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t nl = text.find('\n', pos);
    patch += tag;
    if (nl == std::string_view::npos) {
      patch.append(text.substr(pos));
      patch += "\n\\ No newline at end of file\n";
      return;
    }
    patch.append(text.substr(pos, nl + 1 - pos));
    pos = nl + 1;
  }
}

// A patch that replaces all of `from` by all of `to`, both non-empty: one
// hunk without context at line 1, which git applies only to exactly `from`.
std::string replacementPatch(const std::string& path, std::string_view from, std::string_view to) {
  const std::string a = quoteName("a/" + path), b = quoteName("b/" + path);
  std::string patch = "diff --git " + a + " " + b + "\n--- " + a + "\n+++ " + b + "\n";
  patch +=
      "@@ -1," + std::to_string(lineCount(from)) + " +1," + std::to_string(lineCount(to)) + " @@\n";
  patch.reserve(patch.size() + from.size() + to.size() + 2 * (lineCount(from) + lineCount(to)));
  appendRows(patch, '-', from);
  appendRows(patch, '+', to);
  return patch;
}

// Writes the entry; returns the id of the blob written, or "" when nothing
// was written or the entry was removed.
result<std::string> writeEntry(const target& t, const indexEntry& entry, bool inWorktree,
                               const std::string& content, std::string_view current) {
  if (!inWorktree && content.empty()) {
    if (!entry.present) return std::string();
    auto r = t.git.runLocked({"update-index", "--force-remove", "--", t.path});
    if (!r) return std::unexpected(r.error());
    return std::string();
  }
  if (entry.present && content == current && entry.oid != emptyBlob) return std::string();
  if (entry.present && entry.oid.size() == 40 && entry.oid != emptyBlob && !current.empty() &&
      !content.empty()) {
    // Blob and entry in one command, against exactly the text read.
    auto r = t.git.runLocked({"apply", "--cached", "--whitespace=nowarn", "--no-ignore-whitespace"},
                             replacementPatch(t.path, current, content));
    if (!r) return std::unexpected(r.error());
    return sha1BlobId(content);
  }
  std::string mode = entry.mode;
  if (!entry.present) {
    auto m = newFileMode(t);
    if (!m) return std::unexpected(m.error());
    mode = *m;
  }
  auto out = t.git.run({"hash-object", "-w", "--no-filters", "--stdin"}, content);
  if (!out) return std::unexpected(out.error());
  std::string oid(text::trim(*out));
  auto r =
      t.git.runLocked({"update-index", "--add", "--cacheinfo", mode + "," + oid + "," + t.path});
  if (!r) return std::unexpected(r.error());
  return oid;
}

// A request in long form: LINES, or an anchor and the changed rows of its
// hunk to take (all when none are named), and the BASE it names.
struct textRequest {
  std::optional<lineSpec> picked;
  std::optional<anchorSpec> anchor;
  std::vector<lineItem> rows;
  std::optional<std::string> base;
  std::string text;
  std::size_t name = 0;  // the short name it was given by, or 0
};

// The long form kept for a short name, checked against the file.
result<anchorSpec> keptAnchor(const target& t, std::size_t name) {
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
  auto anchor = parseAnchor(kept.object.anchor);
  if (!anchor) return t.refuse("hunkle's list of the changes is damaged" + std::string(listAgain));
  return anchor;
}

result<textRequest> parseRequest(const target& t, const addRequest& request) {
  textRequest r;
  r.text = request.value;
  const bool lines = request.kind == addRequest::by::lines;
  if (isShortForm(request.value)) {
    auto named = parseShort(request.value, lines);
    if (!named) return std::unexpected(named.error());
    auto anchor = keptAnchor(t, named->name);
    if (!anchor) return std::unexpected(anchor.error());
    if (!named->rows.empty() && anchor->type != anchorSpec::kind::hunk)
      return t.refuse("hunk " + std::to_string(named->name) +
                      " has no rows to choose from; stage it by its anchor");
    r.anchor = std::move(*anchor);
    r.rows = std::move(named->rows);
    r.name = named->name;
  } else if (lines) {
    auto parsed = parseLineSpec(request.value);
    if (!parsed) return std::unexpected(parsed.error());
    // Numbers without a BASE could be taken for another preview's rows.
    if (!parsed->base) return fail("invalid line selection \"" + request.value + "\"");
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
                    bool inWorktree, std::string_view current) {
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
    wanted = hunkSelection(diff, *match, r.rows);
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
  if (!staged)
    return t.refuse("its staged content changed since the changes were listed" +
                    std::string(listAgain));
  selection chosen = unite(*staged, wanted);
  std::string content = render(diff, chosen);
  auto written = writeEntry(t, entry, inWorktree, content, current);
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
  std::unique_ptr<std::string> patch;  // owns the rows of `full`; stays put when moved
  std::vector<diffHunk> full;          // current -> worktree, whole file as context
};

result<std::string> readBlob(const target& t, const std::string& oid) {
  auto blobs = readBlobs(t, {oid});
  if (!blobs) return std::unexpected(blobs.error());
  if (!blobs->front().found) return fail("cannot read blob " + oid + " of " + t.name);
  return std::move(blobs->front().content);
}

status readUnlisted(const target& t, fileState& st) {
  auto entry = readEntry(t);
  if (!entry) return std::unexpected(entry.error());
  st.entry = *entry;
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
  auto oid = t.git.run({"hash-object", "-w", "--", t.path});
  if (!oid) return t.refuse(gitComplaint(oid.error()));
  st.worktreeOid = text::trim(*oid);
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
  auto out = t.git.run(args, std::nullopt, &warnings);
  if (!out) return std::unexpected(out.error());
  st.patch = std::make_unique<std::string>(std::move(*out));
  if (warnings.find("will be replaced by") != std::string::npos) {
    // The line-ending conversion does not round-trip: `git add` refuses it
    // when core.safecrlf says so, and so does this.
    auto check = t.git.run({"hash-object", "-w", "--", t.path});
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
  st.entry = {true, ita ? e->newMode : e->oldMode, ita ? std::string(emptyBlob) : e->oldOid};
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
    auto oid = t.git.run({"hash-object", "-w", "--no-filters", "--stdin"}, st.worktree);
    if (!oid) return std::unexpected(oid.error());
    st.worktreeOid = text::trim(*oid);
  }
  std::vector<std::string> args = {"diff"};
  for (auto& o : diffOptions(wholeFile)) args.push_back(std::move(o));
  args.push_back(base + "^{blob}");
  args.push_back(st.worktreeOid);
  args.push_back("--");
  auto out = t.git.run(args);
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
  const bool sha1Repository = st.entry.present && st.entry.oid.size() == 40;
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
                      st.current);
}

status stageWhole(const target& t, const indexEntry& entry, const anchorSpec& a) {
  const bool inWorktree = worktreeFile(t, false).has_value();
  switch (a.type) {
    case anchorSpec::kind::mode: {
      if (!entry.present) return t.refuse("not in the index");
      if (entry.mode == a.mode) return {};
      auto r =
          t.git.runLocked({"update-index", "--cacheinfo", a.mode + "," + entry.oid + "," + t.path});
      if (!r) return std::unexpected(r.error());
      return {};
    }
    case anchorSpec::kind::remove: {
      if (inWorktree) return t.refuse("the file still exists in the working tree");
      if (!entry.present) return {};
      auto r = t.git.runLocked({"update-index", "--force-remove", "--", t.path});
      if (!r) return std::unexpected(r.error());
      return {};
    }
    default: {
      if (!inWorktree && !entry.present) return {};
      auto r = t.git.runLocked({"add", "--", t.path});
      if (!r) return std::unexpected(r.error());
      return {};
    }
  }
}

}  // namespace

status stageChange(const gitRepo& git, const addRequest& request) {
  auto path = repoPath(git.prefix(), request.file);
  if (!path) return fail("cannot stage " + request.file + ": " + path.error().message());
  target t{git, *path, request.file};
  auto r = parseRequest(t, request);
  if (!r) return std::unexpected(r.error());
  if (r->anchor && r->anchor->type != anchorSpec::kind::hunk) {
    auto entry = readEntry(t);
    if (!entry) return std::unexpected(entry.error());
    return stageWhole(t, *entry, *r->anchor);
  }
  return stageText(t, *r);
}

}  // namespace carve::hunkle
