// Which changed lines of a file are staged, and the index text that gives.
//
// A selection picks old lines (deletions) and new lines (additions) of a
// `fileDiff`. `render` turns it into the text to stage. Within one change
// block the i-th old line and the i-th new line are partners, and the block
// becomes, for i = 0, 1, ...: old line i unless it is deleted, then new line
// i if it is selected. So a selected new line takes the place of its
// partner when that is deleted too and comes right after it when it is
// not; lines without a partner (the longer side's tail) come after the
// last pair, in order. Every staged text of a block is then a version
// between the two: its lines come from either side, each side in its own
// order. Selecting everything gives the new text, nothing the old. A line
// without a newline that is not last in the result gets "\n". Example: old
// a,b,c and new A,B,C with b deleted and B selected stage a,B,c.
//
// `recoverSelection` reads a staged text back into the selection that renders
// it, which is what keeps old line numbers valid while other changes of the
// same file are staged and committed. Where all lines differ the text names
// its selection: each line present is an old line not deleted or a new line
// selected, each absent one a deleted old line or a new line not selected.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "hunkle/git/unified_diff.h"

namespace carve::hunkle {

// One flag per old line and per new line of the diff; only flags of changed
// lines matter.
struct selection {
  std::vector<bool> oldLines, newLines;
};

// An empty selection sized for `d`.
selection emptySelection(const fileDiff& d);

// Every changed line of `d`.
selection fullSelection(const fileDiff& d);

// The changed rows of hunk `h` of `d` (h's rows are lines of d) for which
// `picked(n)` holds, n counting the hunk's changed rows from 1.
selection hunkRowsSelection(const fileDiff& d, const diffHunk& h,
                            const std::function<bool(std::size_t)>& picked);

// The union of two selections of the same diff.
selection unite(const selection& a, const selection& b);

// Whether `inner` selects nothing that `outer` does not.
bool contains(const selection& outer, const selection& inner);

// The text that staging `s` gives.
std::string render(const fileDiff& d, const selection& s);

// A selection S with render(d, S) == current, byte for byte. Where several
// fit (identical lines make that possible: with two added "}" lines, either
// one staged reads the same), the one sharing the fewest lines with `wanted`
// wins, then the smallest: a request is taken to name lines not yet staged,
// so staging one identical line after the other ends with both. Fails when
// no selection renders `current`, or when a block is too large to search.
result<selection> recoverSelection(const fileDiff& d, std::string_view current,
                                   const selection& wanted);

}  // namespace carve::hunkle
