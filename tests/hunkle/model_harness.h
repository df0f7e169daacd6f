// An independent model of what hunkle must put into the index, written from
// the staging rule and not from hunkle's code: a file's diff D0 (from its
// BASE blob to the worktree blob) is rebuilt from the labelled rows of the
// preview and checked against both blobs; `render(S)` then gives the exact
// bytes the index must hold once the set S of changed lines is staged.
//
// Changed lines are named by a signed label: -k is line k of BASE (a deleted
// line), +k is line k of the worktree (an added line).
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "hunkle/hunkle_harness.h"

namespace carve::hunkletest {

struct changeLine {
  long label = 0;
  std::string bytes;  // with its terminator, if any
};

// A line common to BASE and worktree, or one change block: the deleted
// lines O and the added lines N between two common lines.
struct segment {
  bool common = true;
  std::string line;
  std::vector<changeLine> oldLines, newLines;
};

struct fileModel {
  std::vector<segment> segments;
  std::vector<long> labels;  // every changed line, in file order
};

// Rebuilds D0 of one file from its text hunks (preview items, file order).
// Fails when a row does not match BASE, numbers do not follow each other, or
// applying every hunk to BASE does not give `worktree`.
result<fileModel> buildFileModel(std::string_view base, std::string_view worktree,
                                 const std::vector<const previewItem*>& hunks);

// The content after staging `selected`: common lines, and per block, for
// k = 0, 1, ...: the block's k-th old line unless it is selected (deleted),
// then its k-th new line if it is selected. A line without a newline that
// is not last gets one.
std::string render(const fileModel& model, const std::set<long>& selected);

// Why `text` is not a version between BASE and the worktree, or "" when it
// is: the common lines in order and, in place of each block, some of the
// block's lines in the order old line 1, new line 1, old line 2, new line 2,
// ... So every line comes from the old or the new text, each side keeps its
// order, and a new line stands where its partner old line was or right
// after it. Needs no selection: it holds for whatever was staged.
std::string orderProblem(const fileModel& model, std::string_view text);

// Whether `actual`, the text after staging `request` on a text that the
// model reads as render(`staged`), is explained by another reading of that
// text: a selection that renders the same bytes (identical lines, or a last
// line that gained its newline) and gives `actual` once `request` is added.
// The index alone cannot tell such readings apart.
bool explainedByIdenticalLines(const fileModel& model, const std::set<long>& staged,
                               const std::set<long>& request, std::string_view actual);

// The labels a hunk's rows name.
std::vector<long> hunkLabels(const previewItem& hunk);

// LINES text for labels: "BASE:" (when base is not empty) and items with
// runs of consecutive numbers of one sign merged ("-3-4,+5").
std::string linesText(const std::string& base, std::vector<long> labels);

}  // namespace carve::hunkletest
