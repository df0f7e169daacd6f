// A staging record read as a selection, and a selection written as one
// (recorded_selection.h).

#include "hunkle/staging/recorded_selection.h"

#include <algorithm>

namespace carve::hunkle {

// Translates between a record's strings of '0' and '1', one character per changed row, and a
// selection's flags per old and new line. Reading unites the marked rows of each recorded hunk,
// then accepts the result only if it renders the current text. Writing walks the rows in the same
// order and leaves out hunks with no row selected.
std::optional<selection> recordedSelection(const stagingRecord& r, const fileDiff& d,
                                           const std::vector<diffHunk>& hunks,
                                           std::string_view current) {
  selection s = emptySelection(d);
  auto next = hunks.begin();
  for (const stagedHunk& e : r.hunks) {
    // The search resumes at the last match, so entries out of hunk order make the record
    // unreadable.
    next = std::find_if(next, hunks.end(), [&](const diffHunk& h) { return entryFits(e, h); });
    if (next == hunks.end()) return std::nullopt;
    s = unite(s, hunkRowsSelection(d, *next, [&](std::size_t n) { return e.rows[n - 1] == '1'; }));
  }
  if (!contains(fullSelection(d), s) || render(d, s) != current) return std::nullopt;
  return s;
}

stagingRecord recordOf(std::string path, std::string base, const std::vector<diffHunk>& hunks,
                       const selection& s) {
  stagingRecord r{std::move(path), std::move(base), {}};
  for (const diffHunk& h : hunks) {
    // The same walk as hunkRowsSelection: the hunk's rows are lines of `d`.
    std::size_t old = h.oldCount == 0 ? h.oldStart : h.oldStart - 1;
    // A side without lines names the line before it: newStart 5 gives index 5 with newCount 0, but
    // 4 with newCount 2.
    std::size_t now = h.newCount == 0 ? h.newStart : h.newStart - 1;
    std::string rows;
    for (const diffRow& x : h.rows) {
      if (x.tag == '-') rows += s.oldLines[old] ? '1' : '0';
      if (x.tag == '+') rows += s.newLines[now] ? '1' : '0';
      if (x.tag != '+') ++old;
      if (x.tag != '-') ++now;
    }
    if (rows.find('1') != std::string::npos) r.hunks.push_back(hunkEntry(h, std::move(rows)));
  }
  return r;
}

}  // namespace carve::hunkle
