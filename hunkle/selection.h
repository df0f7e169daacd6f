// Which changed lines of a file are staged, and the index text that gives.
//
// A selection picks old lines (deletions) and new lines (additions) of a
// `fileDiff`. `render` turns it into the text to stage. Within one change
// block the kept old lines, the selected new lines and their order follow
// one rule: for old lines O and new lines N, the block becomes
//   R1 · A_pre · R2 · A_post
// where R1 = kept old lines before the last deleted one, R2 = the old lines
// after it (all of O when nothing is deleted), A_pre = the selected new lines
// before the first unselected one and A_post = the other selected new lines.
// So a replaced first line stays first, and lines inserted before a changed
// last line stay before it. A line without a newline that is not last in the
// result gets "\n".
//
// `recoverSelection` reads a staged text back into the selection that renders
// it, which is what keeps old line numbers valid while other changes of the
// same file are staged and committed.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "hunkle/unified_diff.h"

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
