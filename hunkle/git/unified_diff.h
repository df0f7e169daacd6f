// Reading the body of a unified diff, and the line model of a file pair.
//
// Every byte hunkle stages comes from git: from blobs it reads out
// (`cat-file`), or from the rows of a diff git printed, taken byte for byte
// with their newlines (none where git marks "\ No newline at end of file"):
// the rereading way has git print the whole file as context, so the rows
// hold both texts whole; the one-process way renders the rows of the hunk
// the preview kept as git printed it. `parseHunks` reads the hunks
// of one file's patch ("@@" headers and the rows below them); `splitLines`
// cuts a blob into lines that keep their terminators; `fileDiff` ties the
// two together: the old and new lines and the change blocks between them.
// `changeHash` names a hunk by its changes, wherever the hunk moved to.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace carve::hunkle {

// One row of a hunk: ' ' context, '-' old line, '+' new line. `text` is the
// line without its leading tag and without the newline git ends the row with.
struct diffRow {
  char tag = ' ';
  std::string_view text;
  bool noNewline = false;  // followed by "\ No newline at end of file"
};

struct diffHunk {
  std::size_t oldStart = 0, oldCount = 0, newStart = 0, newCount = 0;
  std::string_view header;    // the whole "@@ ... @@ fn" row
  std::string_view function;  // the text after the second "@@ ", may be empty
  std::vector<diffRow> rows;
};

// The hunks of one file's patch text. Lines before the first "@@" header are
// skipped; an empty row counts as an empty context line. Fails with
// "malformed diff output: ..." when a header or a row count does not add up.
result<std::vector<diffHunk>> parseHunks(std::string_view patch);

// The lines of `blob`, each with its terminator ("\n"; a final line without
// one is kept as it is). Views into `blob`.
std::vector<std::string_view> splitLines(std::string_view blob);

// A run of changed lines: old lines [oldStart, oldStart+oldCount) replaced by
// new lines [newStart, newStart+newCount); 0-based. Between two blocks there
// is at least one common line.
struct changeBlock {
  std::size_t oldStart = 0, oldCount = 0, newStart = 0, newCount = 0;
};

// Two texts and the change blocks of their diff.
struct fileDiff {
  std::vector<std::string_view> oldLines, newLines;
  std::vector<changeBlock> blocks;
};

// The file pair `oldBlob` -> `newBlob` with the blocks read from `hunks`
// (git's hunks of the same pair). Fails when the hunks do not fit the texts.
result<fileDiff> makeFileDiff(std::string_view oldBlob, std::string_view newBlob,
                              const std::vector<diffHunk>& hunks);

// The pair as one change block that replaces every old line by every new
// line (no block when the two are the same, both empty included): the diff
// of a pair where one side is empty, whose blocks need no hunks to be
// found, or of two equal texts, which have no change to select from.
fileDiff oneBlockDiff(std::string_view oldBlob, std::string_view newBlob);

// The hunks git prints for `d` with `context` lines of context and no extra
// inter-hunk context: blocks at most 2*context common lines apart share a
// hunk. Rows are views into the lines of `d`; header and function are empty.
std::vector<diffHunk> groupHunks(const fileDiff& d, std::size_t context);

// The exact bytes of a changed row: its text plus "\n" unless it had none.
std::string rowBytes(const diffRow& row);

// Appends the hunk's two sides to `oldText` (its context and '-' rows) and
// `newText` (its context and '+' rows), each row's exact bytes.
void appendSides(const diffHunk& h, std::string& oldText, std::string& newText);

// The 8 hex digits that identify a hunk's changes: a hash of its '-' and '+'
// rows, tags and bytes (terminators included), in order; context ignored.
// An anchor names its hunk by them, and a staging record its hunks.
std::string changeHash(const std::vector<diffRow>& rows);

}  // namespace carve::hunkle
