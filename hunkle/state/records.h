// The staging record: what of a file's changes an index blob that hunkle
// wrote holds, so that identical lines stay told apart.
//
// Staged text alone cannot always say which lines were staged: with two added
// "}" lines, either one staged reads the same. So after each write, both ways
// of staging (the one-process way, one_process.h, and the rereading way,
// rereading.h) keep one record under the repository's "hunkle/selections"
// directory, named by the index blob id the write left: the file's path, the
// blob the changes were listed against (BASE, in full), and for each hunk of
// the diff BASE -> worktree that has staged rows, the hunk's place, the hash
// of its changes, how many lines its staged rows add (less those they
// remove) and which of its changed rows are staged. The hunks are git's
// three-line-context hunks of that diff, which the preview listed and the
// rereading way works out again from the file, so either way can read what
// the other wrote: the one-process way takes the staged rows of its hunk and
// the place the hunks above moved it to; the rereading way turns the record
// into a selection over its diff (staging/recorded_selection.h), once every
// recorded hunk is one of its own and the selection renders the blob's
// text. A record that is missing, damaged, of another version or about
// another file or BASE reads as no record, and the caller reads the staged
// text back as it would without one (staging/selection.h). This unit is the
// record as kept on disk: its text, and the entry of each hunk. Records are written atomically and
// never make an `add` fail. Each preview drops them all (state.h): a new list of changes is made
// against the index as it is, where nothing of its diffs is staged yet.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hunkle/git/unified_diff.h"
#include "platform/files.h"

namespace carve::hunkle {

// One hunk of the diff BASE -> worktree with staged rows.
struct stagedHunk {
  std::size_t oldStart = 0, oldCount = 0, newStart = 0, newCount = 0;  // as git prints them
  std::string hash;  // changeHash of the hunk's rows (unified_diff.h)
  long delta = 0;    // lines its staged rows add, less the lines they remove
  std::string rows;  // one flag per changed row, in order: '1' staged, '0' not
};

// What one index blob holds of the changes of `path` listed against `base`.
struct stagingRecord {
  std::string path;               // repository path
  std::string base;               // full blob id, or "0" for none
  std::vector<stagedHunk> hunks;  // in file order, none overlapping
};

// The text of a record, as kept on disk.
std::string recordText(const stagingRecord& r);

// The record `text` spells, when it is one: of this version, whole, its
// checksum right, every hunk well formed and after the one before.
std::optional<stagingRecord> parseRecord(std::string_view text);

// The record kept for blob `oid`, when there is one that reads.
std::optional<stagingRecord> readRecord(const platform::fileSystem& files,
                                        const std::string& stateDir, std::string_view oid);

// Keeps `r` for blob `oid` (nothing when it has no hunks); failures are
// ignored.
void writeRecord(platform::fileSystem& files, const std::string& stateDir, std::string_view oid,
                 const stagingRecord& r);

// The entry for hunk `h` of the diff BASE -> worktree with the changed-row
// flags `rows` (one per changed row): its place and hash from the hunk, its
// delta worked out from the flags.
stagedHunk hunkEntry(const diffHunk& h, std::string rows);

// Whether `e` is the entry of hunk `h`: the same place, hash, number of
// changed rows and, for its flags, delta.
bool entryFits(const stagedHunk& e, const diffHunk& h);

// Drops every record; failures are ignored.
void forgetRecords(platform::fileSystem& files, const std::string& stateDir);

}  // namespace carve::hunkle
