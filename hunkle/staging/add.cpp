// `hunkle add`: one request, sent the one-process way or the rereading way,
// or, for an object without rows, staged by its anchor (add.h).

#include "hunkle/staging/add.h"

#include <optional>
#include <string>

#include "hunkle/git/index_plumbing.h"
#include "hunkle/staging/one_process.h"
#include "hunkle/staging/rereading.h"
#include "hunkle/staging/run_start.h"
#include "hunkle/staging/stage_request.h"

namespace carve::hunkle {
namespace {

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
  if (*w == written::stale) return t.stagedChanged();
  return {};
}

// A whole-file anchor: the file as `git add` stores it, when it is still the
// blob the preview saw. A regular file is written by blob ids (so git checks
// the entry); a symbolic link or a submodule is handed to `git add` once its
// entry has been checked.
status stageWholeFile(const target& t, const indexEntry& entry, const anchorSpec& a) {
  const std::optional<platform::fileInfo> file = t.worktreeFile(false);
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
  const std::optional<platform::fileInfo> followed = t.worktreeFile(true);
  auto mode = regularFileMode(t.cmd, from ? from->mode : "", followed && followed->ownerExecutable);
  if (!mode) return std::unexpected(mode.error());
  if (from && from->oid == *oid && from->mode == *mode) return {};
  auto done = applyBlobs(t, from, entrySide{*mode, *oid});
  // An empty file staged already reads like an intent-to-add entry; git
  // refuses to create it again, and nothing is left to do.
  if (!done && !from && entry.present && entry.oid == *oid) return {};
  return done;
}

// An untracked file, staged whole as `git add` would: the file as git
// stores it, written by blob ids so that git checks that the path still has
// no entry (or an intent-to-add one). A path staged already with the file's
// blob stays as it is; a symbolic link is handed to `git add`.
status stageNewFile(const target& t, const indexEntry& entry) {
  const std::optional<platform::fileInfo> file = t.worktreeFile(false);
  if (!file) return t.refuse("the file is gone from the working tree" + std::string(listAgain));
  if (file->type == platform::fileInfo::kind::symlink) {
    if (entry.present && !entry.intentToAdd) return {};
    auto r = t.cmd.runLocked({"add", "--", t.path});
    if (!r) return std::unexpected(r.error());
    return {};
  }
  if (file->type != platform::fileInfo::kind::regular) return t.refuse("not a regular file");
  auto oid = storeWorktreeFile(t.cmd, t.path);
  if (!oid) return t.refuse(gitComplaint(oid.error()));
  if (entry.present && entry.oid == *oid) return {};
  if (entry.present && !entryIsBase(entry, "0")) return t.stagedChanged();
  const std::optional<platform::fileInfo> followed = t.worktreeFile(true);
  auto mode = regularFileMode(t.cmd, "", followed && followed->ownerExecutable);
  if (!mode) return std::unexpected(mode.error());
  return applyBlobs(t, std::nullopt, entrySide{*mode, *oid});
}

// An object without rows (a mode, deletion, whole-file or new-file anchor),
// checked against the entry the preview saw.
status stageRowless(const target& t, const anchorSpec& a) {
  auto entry = readEntry(t.cmd, t.path);
  if (!entry) return std::unexpected(entry.error());
  if (entry->unmerged) return t.refuse("the path is unmerged");
  switch (a.type) {
    case anchorSpec::kind::mode: {
      if (!entry->present) return t.refuse("not in the index");
      if (entry->mode == a.mode) return {};
      // The text may have been staged since (its BASE moved on); the mode
      // must still be the other regular file mode.
      if (!entry->mode.starts_with("100")) return t.stagedChanged();
      return applyBlobs(t, entrySide{entry->mode, entry->oid}, entrySide{a.mode, entry->oid});
    }
    case anchorSpec::kind::newFile:
      return stageNewFile(t, *entry);
    case anchorSpec::kind::remove: {
      if (t.worktreeFile(false)) return t.refuse("the file still exists in the working tree");
      if (!entry->present) return {};
      if (!entryIsBase(*entry, a.base)) return t.stagedChanged();
      return applyBlobs(t, entrySide{entry->mode, entry->oid}, std::nullopt);
    }
    default:
      if (!entryIsBase(*entry, a.base)) {
        // Staged already, as a repeated call finds it.
        if (entry->present && entry->oid.starts_with(a.oid) && t.worktreeFile(false)) return {};
        return t.stagedChanged();
      }
      return stageWholeFile(t, *entry, a);
  }
}

result<addWay> stageRequest(const gitRepo& git, const stagingRequest& r) {
  const auto took = [](const status& done, addWay way) -> result<addWay> {
    if (!done) return std::unexpected(done.error());
    return way;
  };
  // A change the preview left staged is in the index already, rows and all:
  // no git process at all.
  if (r.anchor && r.anchor->type == anchorSpec::kind::staged) return addWay::byAnchor;
  if (r.anchor && r.anchor->type != anchorSpec::kind::hunk)
    return took(stageRowless(target{git, r}, *r.anchor), addWay::byAnchor);
  if (r.kept) {
    auto one = stageInOneProcess(git, r);
    if (!one) return std::unexpected(one.error());
    if (*one == oneProcessOutcome::staged) return addWay::oneProcess;
  }
  return took(stageByRereading(git, r), addWay::rereading);
}

// The entry of `path` put back to `before` (none: no entry), when a later
// object of a request that names several failed: from the entry as it is
// read here, in one guarded write, so that a write another process makes
// after that read is kept (git refuses the patch); what this add's earlier
// objects staged goes. Failures are ignored; the add fails all the same.
// (An intent-to-add entry comes back as an empty new file: git has no patch
// that marks one.)
void putBack(const gitRepo& git, const std::string& path, const std::optional<entrySide>& before) {
  auto now = readEntry(git.commands(), path);
  if (!now || now->unmerged) return;
  const std::optional<entrySide> left = sideOf(*now);
  if (left == before) return;
  (void)applyToIndex(git.commands(), blobPatch(path, left, before));
}

// A request that names several objects of the file (an anchor "17-19,22",
// or rows of several hunks "17:1-2,19:3"), as one request per object: each
// is looked up first, so that a name of another file or of another preview
// stages nothing; then each is staged in turn, and when one fails, the
// file's entry is put back as it was before the first, so the add stages
// all of them or none.
result<addWay> stageEach(const gitRepo& git, const std::vector<addRequest>& each) {
  std::vector<stagingRequest> read;
  for (const addRequest& one : each) {
    auto r = readStagingRequest(git, one);
    if (!r) return std::unexpected(r.error());
    read.push_back(std::move(*r));
  }
  auto begun = beginRun(git, read.front());
  if (!begun) return std::unexpected(begun.error());
  auto entry = readEntry(git.commands(), read.front().path);
  if (!entry || entry->unmerged) {
    undoBeginning(git, *begun);
    return entry ? read.front().refuse("the path is unmerged") : std::unexpected(entry.error());
  }
  const std::optional<entrySide> before = sideOf(*entry);
  result<addWay> way = addWay::oneProcess;
  for (const stagingRequest& r : read) {
    way = stageRequest(git, r);
    if (!way) {
      putBack(git, r.path, before);
      undoBeginning(git, *begun);
      noteEntryOf(git, r);
      return way;
    }
  }
  noteEntryOf(git, read.back());
  return way;
}

// A request that names one object, or a file or rows in long form.
result<addWay> stageOne(const gitRepo& git, const addRequest& request) {
  auto r = readStagingRequest(git, request);
  if (!r) return std::unexpected(r.error());
  auto begun = beginRun(git, *r);
  if (!begun) return std::unexpected(begun.error());
  auto way = stageRequest(git, *r);
  if (!way) {
    // The run has not begun if its first add fails: the next one begins it.
    undoBeginning(git, *begun);
    return way;
  }
  noteEntryOf(git, *r);
  return way;
}

}  // namespace

result<addWay> stageChange(const gitRepo& git, const addRequest& request) {
  if (isShortForm(request.value)) {
    std::vector<std::string> each;
    if (request.kind == addRequest::by::anchor) {
      auto names = parseNames(request.value);
      if (!names) return std::unexpected(names.error());
      for (std::size_t name : *names) each.push_back(std::to_string(name));
    } else {
      auto selections = selectionsByName(request.value);
      if (!selections) return std::unexpected(selections.error());
      each = std::move(*selections);
    }
    if (each.size() > 1) {
      std::vector<addRequest> requests;
      for (std::string& one : each)
        requests.push_back({request.file, request.kind, std::move(one)});
      return stageEach(git, requests);
    }
    // An anchor of one name ("17-17", "17,17") is that name.
    if (request.kind == addRequest::by::anchor && each.size() == 1)
      return stageOne(git, {request.file, request.kind, each.front()});
  }
  return stageOne(git, request);
}

}  // namespace carve::hunkle
