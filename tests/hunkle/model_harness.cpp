/*
 * Turns a file's preview hunks into a model of common lines and change blocks, and judges texts by
 * that model. buildFileModel gets each hunk's rows from byteRows, places them against BASE, and
 * returns the model only if render gives BASE with nothing selected and the worktree with
 * everything selected. orderProblem and explainedByIdenticalLines then take such a model: the
 * first matches a text's lines against the segments, the second renders other selections and
 * compares bytes. hunkLabels and linesText need no model. No state outlives a call; signed labels
 * are what ties hunks, models and selections together.
 */
#include "hunkle/model_harness.h"

#include <algorithm>

namespace carve::hunkletest {

namespace {

// The rows of a hunk with each row's line bytes: the text, and a newline
// unless a "no newline" row follows.
struct byteRow {
  char kind;
  long label;
  std::string bytes;
};

result<std::vector<byteRow>> byteRows(const previewItem& hunk) {
  auto rows = parseDiffRows(hunk.diff);
  if (!rows) return std::unexpected(rows.error());
  std::vector<byteRow> out;
  for (size_t i = 0; i < rows->size(); ++i) {
    const diffRow& r = (*rows)[i];
    // The marker belongs to the row just before it and takes back the newline added there: "b\n"
    // becomes "b". A marker with no row before it, or a second one in a row, finds no newline to
    // take and fails.
    if (r.kind == '\\') {
      if (out.empty() || out.back().bytes.empty() || out.back().bytes.back() != '\n')
        return fail("stray no-newline row in " + hunk.anchor);
      out.back().bytes.pop_back();
      continue;
    }
    out.push_back({r.kind, r.label, r.text + "\n"});
  }
  return out;
}

}  // namespace

result<fileModel> buildFileModel(std::string_view base, std::string_view worktree,
                                 const std::vector<const previewItem*>& hunks) {
  const std::vector<std::string> baseLines = splitLines(base);
  fileModel model;
  size_t next = 0;  // index of the next BASE line not yet placed
  const auto common = [&](size_t upTo) {
    for (; next < upTo && next < baseLines.size(); ++next)
      model.segments.push_back({true, baseLines[next], {}, {}});
  };
  for (const previewItem* h : hunks) {
    auto rows = byteRows(*h);
    if (!rows) return std::unexpected(rows.error());
    long oldPos = h->oldCount == 0 ? h->oldStart + 1 : h->oldStart;
    long newPos = h->newCount == 0 ? h->newStart + 1 : h->newStart;
    // next equals the number of BASE lines placed so far. The test for oldPos < 1 must come first,
    // as the cast would turn a negative number into a huge one.
    if (oldPos < 1 || static_cast<size_t>(oldPos - 1) < next)
      return fail("hunk " + h->anchor + " overlaps the one before");
    common(static_cast<size_t>(oldPos - 1));
    bool inBlock = false;
    for (const byteRow& r : *rows) {
      if (r.kind == ' ') {
        // Context rows carry the worktree's line number, so they are checked against newPos, while
        // their bytes are checked against BASE.
        if (r.label != newPos) return fail("context label out of step in " + h->anchor);
        if (next >= baseLines.size() || baseLines[next] != r.bytes)
          return fail("context row differs from BASE in " + h->anchor);
        common(next + 1);
        ++oldPos, ++newPos;
        inBlock = false;
        continue;
      }
      // Neighbouring changed rows share one block until a context row or the next hunk ends it.
      // The reference below is taken after the push, which may move the segments.
      if (!inBlock) model.segments.push_back({false, {}, {}, {}});
      inBlock = true;
      segment& block = model.segments.back();
      if (r.kind == '-') {
        if (r.label != oldPos) return fail("old label out of step in " + h->anchor);
        if (next >= baseLines.size() || baseLines[next] != r.bytes)
          return fail("deleted row differs from BASE in " + h->anchor + ": " + visible(r.bytes));
        block.oldLines.push_back({-r.label, r.bytes});
        model.labels.push_back(-r.label);
        // The deleted line now stands in the block, so next moves on without a common segment for
        // it.
        ++next, ++oldPos;
      } else {
        if (r.label != newPos) return fail("new label out of step in " + h->anchor);
        block.newLines.push_back({r.label, r.bytes});
        model.labels.push_back(r.label);
        ++newPos;
      }
    }
  }
  common(baseLines.size());
  if (render(model, {}) != base) return fail("D0 without changes is not BASE");
  const std::set<long> all(model.labels.begin(), model.labels.end());
  const std::string full = render(model, all);
  if (full != worktree)
    return fail("applying every hunk to BASE gives " + visible(full) + ", worktree is " +
                visible(worktree));
  return model;
}

std::string render(const fileModel& model, const std::set<long>& selected) {
  // Pointers into the model are enough here, and the whole list is needed first: whether a line
  // gets a newline depends on whether another follows.
  std::vector<const std::string*> lines;
  for (const segment& s : model.segments) {
    if (s.common) {
      lines.push_back(&s.line);
      continue;
    }
    for (size_t k = 0; k < std::max(s.oldLines.size(), s.newLines.size()); ++k) {
      // With old lines a, b (-1, -2), new lines x, y (+1, +2) and {-1, +1} selected, k = 0 drops a
      // and takes x, k = 1 keeps b and leaves out y: the text is x, b.
      if (k < s.oldLines.size() && !selected.contains(s.oldLines[k].label))
        lines.push_back(&s.oldLines[k].bytes);
      if (k < s.newLines.size() && selected.contains(s.newLines[k].label))
        lines.push_back(&s.newLines[k].bytes);
    }
  }
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    out += *lines[i];
    if (i + 1 < lines.size() && (lines[i]->empty() || lines[i]->back() != '\n')) out += '\n';
  }
  return out;
}

// Carries a set of positions through the segments, each the number of text lines used up so far.
// The text passes if one way through uses up all its lines.
std::string orderProblem(const fileModel& model, std::string_view text) {
  const std::vector<std::string> lines = splitLines(text);
  // A line of BASE or the worktree stands at line j of the text as it is
  // when j is last, else with a newline if it had none.
  const auto fits = [&](const std::string& source, size_t j) {
    if (j + 1 == lines.size() || source.ends_with('\n')) return source == lines[j];
    return source + "\n" == lines[j];
  };
  // Where the text may stand after each segment; subsequences are matched
  // greedily, which finds one whenever there is one.
  std::set<size_t> at{0};
  size_t blockNumber = 0;
  for (const segment& s : model.segments) {
    std::set<size_t> next;
    if (s.common) {
      for (size_t j : at)
        if (j < lines.size() && fits(s.line, j)) next.insert(j + 1);
    } else {
      ++blockNumber;
      std::vector<const std::string*> order;
      for (size_t k = 0; k < std::max(s.oldLines.size(), s.newLines.size()); ++k) {
        if (k < s.oldLines.size()) order.push_back(&s.oldLines[k].bytes);
        if (k < s.newLines.size()) order.push_back(&s.newLines[k].bytes);
      }
      // Each position stays possible, as the block may add nothing, and each further matched line
      // adds one. For a block a, x, b and a text a, b, position 0 leads to 0, 1 and 2, with x
      // skipped.
      for (size_t j : at) {
        next.insert(j);
        size_t item = 0;
        for (size_t q = j; q < lines.size(); ++q) {
          while (item < order.size() && !fits(*order[item], q)) ++item;
          if (item == order.size()) break;
          ++item;
          next.insert(q + 1);
        }
      }
    }
    // Only a common line can leave no place: a block may stand for no line.
    if (next.empty())
      return "not the common lines and each block's lines in order: no place for common line " +
             visible(s.line) + " after block " + std::to_string(blockNumber) + " in " +
             visible(text);
    at = std::move(next);
  }
  if (!at.contains(lines.size()))
    return "lines past the last change or common line in " + visible(text);
  return "";
}

// Works in two steps: first it swaps staged lines for identical requested ones, then, for few
// labels, it tries every selection. Both accept a reading only if it renders the text from before
// the request.
bool explainedByIdenticalLines(const fileModel& model, const std::set<long>& staged,
                               const std::set<long>& request, std::string_view actual) {
  // Lines of the request standing in for identical staged lines: the first
  // twin whose place the requested line can take with the text unchanged.
  const std::string before = render(model, staged);
  std::set<long> other = staged;
  for (const segment& s : model.segments) {
    for (const auto* side : {&s.oldLines, &s.newLines})
      for (const changeLine& wanted : *side) {
        if (!request.contains(wanted.label) || other.contains(wanted.label)) continue;
        for (const changeLine& twin : *side) {
          // A twin must be staged and not itself requested. If +1 and +2 both add "x" in one
          // block, with +1 staged and +2 requested, the swap gives {+2}, which renders the same
          // single "x"; adding the request then changes nothing.
          if (twin.bytes != wanted.bytes || !other.contains(twin.label) ||
              request.contains(twin.label))
            continue;
          std::set<long> swapped = other;
          swapped.erase(twin.label);
          swapped.insert(wanted.label);
          if (render(model, swapped) != before) continue;
          other = std::move(swapped);
          break;
        }
      }
  }
  if (other != staged && render(model, other) == before) {
    other.insert(request.begin(), request.end());
    if (render(model, other) == actual) return true;
  }
  // Small files: try every other reading of the text before the call.
  const std::vector<long>& labels = model.labels;
  // 14 labels mean 16384 selections to render, and each further label doubles that. Above the
  // limit, false only says that the swaps found no explanation.
  if (labels.size() > 14) return false;
  for (unsigned long mask = 0; mask < (1UL << labels.size()); ++mask) {
    std::set<long> reading;
    for (size_t i = 0; i < labels.size(); ++i)
      if (mask & (1UL << i)) reading.insert(labels[i]);
    if (reading == staged || render(model, reading) != before) continue;
    reading.insert(request.begin(), request.end());
    if (render(model, reading) == actual) return true;
  }
  return false;
}

// Deleted rows give negative labels, added rows positive ones, and context rows none. A diff that
// does not parse gives an empty list, just like one without changed rows.
std::vector<long> hunkLabels(const previewItem& hunk) {
  std::vector<long> labels;
  auto rows = parseDiffRows(hunk.diff);
  if (!rows) return labels;
  for (const diffRow& r : *rows)
    if (r.kind == '-' || r.kind == '+') labels.push_back(r.kind == '-' ? -r.label : r.label);
  return labels;
}

std::string linesText(const std::string& base, std::vector<long> labels) {
  // Deleted lines come first, each sign by rising line number. Plain numeric order would put -4
  // before -3, and the run search below looks for numbers that rise by one.
  std::sort(labels.begin(), labels.end(), [](long a, long b) {
    if ((a < 0) != (b < 0)) return a < 0;
    return std::labs(a) < std::labs(b);
  });
  // Needs the sorted order to find duplicates; a repeated number would also break a run in two.
  labels.erase(std::unique(labels.begin(), labels.end()), labels.end());
  std::string out = base.empty() ? "" : base + ":";
  // Each pass writes one run, i to j. The labels 7, -2, 6, -1, 9 sort to -1, -2, 6, 7, 9 and give
  // "-1-2,+6-7,+9"; the dash inside a run is a range, not a sign.
  for (size_t i = 0; i < labels.size();) {
    size_t j = i;
    while (j + 1 < labels.size() && (labels[j + 1] < 0) == (labels[i] < 0) &&
           std::labs(labels[j + 1]) == std::labs(labels[j]) + 1)
      ++j;
    if (i > 0) out += ",";
    out += labels[i] < 0 ? '-' : '+';
    out += std::to_string(std::labs(labels[i]));
    if (j > i) {
      out += '-';
      out += std::to_string(std::labs(labels[j]));
    }
    i = j + 1;
  }
  return out;
}

}  // namespace carve::hunkletest
