// The notation of `hunkle add --lines` and `--anchor`, and its readers.
//
// The short forms, which the preview prints:
//   ANCHOR := NAMES                             preview objects of one file
//   NAMES  := NAME ["-" NAME] ("," NAME ["-" NAME])*   "17", "17-19", "17,19-20"
//   LINES  := NAME ":" ROW ("," [NAME ":"] ROW)*  rows of one file's hunks
//   ROW    := ["+" | "-"] N ["-" M]             1 <= N <= M
//   NAME   := 1 to 6 decimal digits, not 0
// NAME is the object's name in the kept preview; N counts the hunk's changed
// rows, as the preview labels them ("-1 old", "+2 new"). Rows may come in
// any order and more than once; a NAME before a row starts the rows of that
// object ("4:1-2,6:3" is rows 1-2 of object 4 and row 3 of object 6, as a
// model writes the rows of one commit in one change), and may name its
// object again ("4:1,4:3"). A sign is a check: every row it covers must
// be of that kind ("4:-1,+2-3"). The preview's `lines` is the whole hunk in
// this form, "NAME:1-K" (`allRowsSelection`, kept_preview.h), so that a copy
// stages the hunk and a narrower copy part of it. A name alone, or rows
// without a name, is no selection: a stray number is never taken for
// another hunk.
//
// The long forms, for scripts:
//   LINES  := BASE ":" ITEM ("," ITEM)*
//   ITEM   := ["+" | "-"] N ["-" M]             1 <= N <= M
//   BASE   := 7 to 64 hex digits, or "0"
//   ANCHOR := BASE ":" NEWSTART "," NEWCOUNT ":" H8
//           | BASE ":mode:" MODE | BASE ":delete" | BASE ":whole:" OID8
//           | BASE ":staged" | "0:new"
//
// `+N-M` (or `N-M`) names worktree lines, `-N-M` old lines numbered in the
// blob BASE (the index blob of the file when the preview ran; "0" for none).
// H8 is `changeHash` of the hunk's changed rows (unified_diff.h). ":staged"
// names a change that the preview left staged: staging it does nothing.
// "0:new" names an untracked file as a whole, staged as `git add` would. In
// every form blanks are ignored, except between two digits ("1 2" is
// refused, not read as 12).
// The readers only check the form; what the numbers name is the stager's
// business (`rowsMisfit` for the short rows).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "hunkle/git/unified_diff.h"

namespace carve::hunkle {

struct lineItem {
  bool old = false;  // an old (deleted) line rather than a worktree line
  std::size_t first = 0, last = 0;
  char sign = 0;  // '+' or '-' as written, or 0
};

struct lineSpec {
  std::optional<std::string> base;  // lower-case hex or "0"
  std::vector<lineItem> items;
};

// The parsed long LINES value (BASE optional here: the caller decides), or
// the error "invalid line selection \"TEXT\"".
result<lineSpec> parseLineSpec(std::string_view text);

// A short form: a name and, for LINES, the rows named (never none).
struct shortSpec {
  std::size_t name = 0;
  std::vector<lineItem> rows;
};

// Whether `text` begins like a short form (a name, then ':', '-', ',' or
// the end).
bool isShortForm(std::string_view text);

// At most this many names in one anchor.
inline constexpr std::size_t maxNamesInAnchor = 1000;

// The names a short ANCHOR names, each once, in the order given ("17-19,22"
// gives 17, 18, 19, 22), or the error "invalid anchor \"TEXT\"" (a range
// that runs backwards, a name of 0 or of more than 6 digits, more than
// `maxNamesInAnchor` names).
result<std::vector<std::size_t>> parseNames(std::string_view text);

// A short LINES that names rows of several objects, split into one short
// LINES per object ("4:1-2,6:3,4:5" gives "4:1-2,5" and "6:3"), in the order
// the objects first appear; one for a selection of one object. Fails with
// "invalid line selection \"TEXT\"" when rows come before any name or a
// name is not one.
result<std::vector<std::string>> selectionsByName(std::string_view text);

// The parsed short LINES (`lines`: NAME and rows) or ANCHOR (NAME alone), or
// the error "invalid line selection \"TEXT\"" / "invalid anchor \"TEXT\"".
result<shortSpec> parseShort(std::string_view text, bool lines);

// Why the short rows `rows` cannot be taken from `hunk`, named `name`: "hunk
// NAME has no changed row R", or "row R of hunk NAME is an added row, not a
// removed one" (or the other way round) for a sign that does not fit;
// nullopt when every row fits.
std::optional<std::string> rowsMisfit(const std::vector<lineItem>& rows, const diffHunk& hunk,
                                      std::size_t name);

// Whether changed row `row` (from 1) is among the short rows `rows`; every
// row when none are named.
bool rowNamed(const std::vector<lineItem>& rows, std::size_t row);

struct anchorSpec {
  enum class kind { hunk, mode, remove, whole, staged, newFile } type = kind::hunk;
  std::string base;
  std::size_t newStart = 0, newCount = 0;  // hunk
  std::string hash;                        // hunk: 8 hex digits
  std::string mode;                        // mode: "100644" or "100755"
  std::string oid;                         // whole: a hex prefix of the new blob
};

// The parsed anchor, or the error "invalid anchor \"TEXT\"".
result<anchorSpec> parseAnchor(std::string_view text);

}  // namespace carve::hunkle
