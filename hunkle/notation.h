// The notation of `hunkle add --lines` and `--anchor`, read and written.
//
// The short forms, which the preview prints:
//   ANCHOR := NAME                              a preview object
//   LINES  := NAME [":" ROW ("," ROW)*]         rows of a hunk; all without
//   ROW    := N ["-" M]                         1 <= N <= M
//   NAME   := 1 to 6 decimal digits, not 0
// NAME is the object's name in the kept preview; N counts the hunk's changed
// rows, as the preview labels them. The long forms, for scripts:
//   LINES  := [BASE ":"] ITEM ("," ITEM)*       blanks ignored
//   ITEM   := ["+" | "-"] N ["-" M]             1 <= N <= M
//   BASE   := 7 to 64 hex digits, or "0"
//   ANCHOR := BASE ":" NEWSTART "," NEWCOUNT ":" H8
//           | BASE ":mode:" MODE | BASE ":delete" | BASE ":whole:" OID8
//
// `+N-M` (or `N-M`) names worktree lines, `-N-M` old lines numbered in the
// blob BASE (the index blob of the file when the preview ran; "0" for none).
// H8 is `changeHash` of the hunk's changed rows. The readers only check the
// form; what the numbers name is the stager's business.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "hunkle/unified_diff.h"

namespace carve::hunkle {

struct lineItem {
  bool old = false;  // an old (deleted) line rather than a worktree line
  std::size_t first = 0, last = 0;
};

struct lineSpec {
  std::optional<std::string> base;  // lower-case hex or "0"
  std::vector<lineItem> items;
};

// The parsed LINES value, or the error "invalid line selection \"TEXT\"".
result<lineSpec> parseLineSpec(std::string_view text);

// A short form: a name and, for LINES, the rows named (none: all of them).
struct shortSpec {
  std::size_t name = 0;
  std::vector<lineItem> rows;
};

// Whether `text` begins like a short form (a name, then ':' or the end).
bool isShortForm(std::string_view text);

// The parsed short LINES or ANCHOR (`lines`: rows allowed), or the error
// "invalid line selection \"TEXT\"" / "invalid anchor \"TEXT\"".
result<shortSpec> parseShort(std::string_view text, bool lines);

struct anchorSpec {
  enum class kind { hunk, mode, remove, whole } type = kind::hunk;
  std::string base;
  std::size_t newStart = 0, newCount = 0;  // hunk
  std::string hash;                        // hunk: 8 hex digits
  std::string mode;                        // mode: "100644" or "100755"
  std::string oid;                         // whole: a hex prefix of the new blob
};

// The parsed anchor, or the error "invalid anchor \"TEXT\"".
result<anchorSpec> parseAnchor(std::string_view text);

// The 8 hex digits that identify a hunk's changes: a hash of its '-' and '+'
// rows, tags and bytes (terminators included), in order; context ignored.
std::string changeHash(const std::vector<diffRow>& rows);

}  // namespace carve::hunkle
