// The reader of a unified diff's hunks, the line model of a file pair built
// from them, and a hunk's change hash (unified_diff.h).

#include "hunkle/git/unified_diff.h"

#include <algorithm>
#include <cstdint>

#include "text/ascii.h"
#include "text/split.h"

namespace carve::hunkle {
namespace {

// Reads "N" or "N,M" at `s`; a missing count is 1.
bool readRange(std::string_view& s, std::size_t& start, std::size_t& count) {
  if (!text::takeDecimal(s, start)) return false;
  count = 1;
  if (!s.empty() && s.front() == ',') {
    s.remove_prefix(1);
    if (!text::takeDecimal(s, count)) return false;
  }
  return true;
}

// Takes the row apart from the left, each step removing what it matched: "@@ -3,2 +3 @@ f()" gives
// old 3,2, new 3,1 and function "f()". `header` and `function` are views into the patch, which
// must outlive the hunk.
bool parseHeader(std::string_view line, diffHunk& h) {
  std::string_view s = line;
  if (!s.starts_with("@@ -")) return false;
  s.remove_prefix(4);
  if (!readRange(s, h.oldStart, h.oldCount) || !s.starts_with(" +")) return false;
  s.remove_prefix(2);
  if (!readRange(s, h.newStart, h.newCount) || !s.starts_with(" @@")) return false;
  s.remove_prefix(3);
  h.header = line;
  h.function = s.starts_with(" ") ? s.substr(1) : s;
  return true;
}

std::unexpected<error> malformed(std::string_view what) {
  return fail("malformed diff output: " + std::string(what));
}

// The text of a line without its final "\n".
std::string_view bare(std::string_view line) {
  return line.ends_with('\n') ? line.substr(0, line.size() - 1) : line;
}

// The newline state is compared along with the text, so a last line that only gained or lost its
// newline does not match.
bool rowMatches(const diffRow& row, std::string_view line) {
  return row.text == bare(line) && row.noNewline == !line.ends_with('\n');
}

}  // namespace

// Counts each header's old and new lines down to zero as rows arrive. Both must be used up before
// the next header and at the end, so a patch cut short fails instead of giving a partial hunk.
result<std::vector<diffHunk>> parseHunks(std::string_view patch) {
  std::vector<diffHunk> hunks;
  std::size_t oldLeft = 0, newLeft = 0;
  for (std::string_view line : text::splitTerminated(patch, '\n')) {
    if (line.starts_with("@@ ")) {
      if (oldLeft != 0 || newLeft != 0) return malformed("short hunk");
      diffHunk h;
      if (!parseHeader(line, h)) return malformed(line);
      oldLeft = h.oldCount;
      newLeft = h.newCount;
      hunks.push_back(std::move(h));
      continue;
    }
    if (hunks.empty()) continue;  // file header lines
    // The marker is no row of its own: it changes the row before it and uses up neither count.
    if (line.starts_with("\\")) {
      if (hunks.back().rows.empty()) return malformed(line);
      hunks.back().rows.back().noNewline = true;
      continue;
    }
    diffRow row;
    row.tag = line.empty() ? ' ' : line.front();
    row.text = line.empty() ? line : line.substr(1);
    // A context row uses a line of both sides. Once a count is spent, rows of that kind fall
    // through to the error, as does an unknown tag.
    if (row.tag == ' ' && oldLeft > 0 && newLeft > 0) {
      --oldLeft;
      --newLeft;
    } else if (row.tag == '-' && oldLeft > 0) {
      --oldLeft;
    } else if (row.tag == '+' && newLeft > 0) {
      --newLeft;
    } else {
      return malformed(line);
    }
    hunks.back().rows.push_back(row);
  }
  if (oldLeft != 0 || newLeft != 0) return malformed("short hunk");
  return hunks;
}

// "a\nb" gives "a\n" and "b", "a\n" gives one line, and an empty blob gives none, so the pieces
// joined again are the blob.
std::vector<std::string_view> splitLines(std::string_view blob) {
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  while (pos < blob.size()) {
    std::size_t end = blob.find('\n', pos);
    std::size_t next = end == std::string_view::npos ? blob.size() : end + 1;
    lines.push_back(blob.substr(pos, next - pos));
    pos = next;
  }
  return lines;
}

// Walks both texts with 0-based positions `o` and `n`, checking each row against the line it
// claims to be. The blocks come from the rows; the unchanged stretches between hunks are checked
// by length only.
result<fileDiff> makeFileDiff(std::string_view oldBlob, std::string_view newBlob,
                              const std::vector<diffHunk>& hunks) {
  fileDiff d;
  d.oldLines = splitLines(oldBlob);
  d.newLines = splitLines(newBlob);
  std::size_t lastOld = 0, lastNew = 0;
  for (const diffHunk& h : hunks) {
    // An empty side's start names the line before the gap, which is already the 0-based position
    // after it: "-3,0 +4,2" gives o = 3 and n = 3.
    std::size_t o = h.oldCount == 0 ? h.oldStart : h.oldStart - 1;
    std::size_t n = h.newCount == 0 ? h.newStart : h.newStart - 1;
    // The order matters: a start of 0 with lines would have wrapped around above, and the
    // differences are meaningful only once `o` and `n` are known not to lie behind the last hunk.
    // Unchanged lines between hunks must be equally many on both sides.
    if ((h.oldCount > 0 && h.oldStart == 0) || (h.newCount > 0 && h.newStart == 0) || o < lastOld ||
        n < lastNew || o - lastOld != n - lastNew)
      return fail("malformed diff output: hunks out of place");
    bool inBlock = false;
    for (const diffRow& row : h.rows) {
      if (row.tag == ' ') {
        if (o >= d.oldLines.size() || n >= d.newLines.size() || !rowMatches(row, d.oldLines[o]) ||
            !rowMatches(row, d.newLines[n]))
          return fail("malformed diff output: context does not match the file");
        ++o;
        ++n;
        inBlock = false;
        continue;
      }
      // The first change after context, or at the start of a hunk, opens a block; later '-' and
      // '+' rows extend it until the next context row.
      if (!inBlock) d.blocks.push_back({o, 0, n, 0});
      inBlock = true;
      changeBlock& b = d.blocks.back();
      if (row.tag == '-') {
        if (o >= d.oldLines.size() || !rowMatches(row, d.oldLines[o]))
          return fail("malformed diff output: old line does not match the file");
        ++o;
        ++b.oldCount;
      } else {
        if (n >= d.newLines.size() || !rowMatches(row, d.newLines[n]))
          return fail("malformed diff output: new line does not match the file");
        ++n;
        ++b.newCount;
      }
    }
    lastOld = o;
    lastNew = n;
  }
  // What follows the last hunk is unchanged, so both sides must have the same number of lines
  // left. Without hunks, this compares the whole line counts.
  if (d.oldLines.size() - lastOld != d.newLines.size() - lastNew)
    return fail("malformed diff output: hunks do not cover the change");
  return d;
}

fileDiff oneBlockDiff(std::string_view oldBlob, std::string_view newBlob) {
  fileDiff d;
  d.oldLines = splitLines(oldBlob);
  d.newLines = splitLines(newBlob);
  if (oldBlob != newBlob) d.blocks.push_back({0, d.oldLines.size(), 0, d.newLines.size()});
  return d;
}

std::vector<diffHunk> groupHunks(const fileDiff& d, std::size_t context) {
  std::vector<diffHunk> hunks;
  auto row = [](char tag, std::string_view line) {
    bool eol = line.ends_with('\n');
    return diffRow{tag, eol ? line.substr(0, line.size() - 1) : line, !eol};
  };
  const auto& blocks = d.blocks;
  for (std::size_t first = 0; first < blocks.size();) {
    std::size_t last = first;
    // Extends the group while the common lines between neighbours fit the trailing and leading
    // context together: with a context of 3, a gap of 6 joins two blocks and a gap of 7 separates
    // them.
    while (last + 1 < blocks.size() &&
           blocks[last + 1].oldStart - (blocks[last].oldStart + blocks[last].oldCount) <=
               2 * context)
      ++last;
    const changeBlock &a = blocks[first], &z = blocks[last];
    // Clipping by the old side serves the new side too: the lines before the first block are
    // common, so its two starts are equal, and later groups have more than 2*context common lines
    // before them.
    std::size_t before = std::min(context, a.oldStart);
    std::size_t s1 = a.oldStart - before, s2 = a.newStart - before;
    std::size_t e1 = std::min(z.oldStart + z.oldCount + context, d.oldLines.size());
    std::size_t e2 = std::min(z.newStart + z.newCount + context, d.newLines.size());
    diffHunk h;
    h.oldCount = e1 - s1;
    h.newCount = e2 - s2;
    h.oldStart = h.oldCount == 0 ? s1 : s1 + 1;
    h.newStart = h.newCount == 0 ? s2 : s2 + 1;
    std::size_t o = s1;
    for (std::size_t b = first; b <= last; ++b) {
      // Context rows are taken from the old lines, which equal the new ones there; `o` therefore
      // moves over context and old lines, but not over added ones.
      for (; o < blocks[b].oldStart; ++o) h.rows.push_back(row(' ', d.oldLines[o]));
      for (std::size_t i = 0; i < blocks[b].oldCount; ++i, ++o)
        h.rows.push_back(row('-', d.oldLines[o]));
      for (std::size_t i = 0; i < blocks[b].newCount; ++i)
        h.rows.push_back(row('+', d.newLines[blocks[b].newStart + i]));
    }
    for (; o < e1; ++o) h.rows.push_back(row(' ', d.oldLines[o]));
    hunks.push_back(std::move(h));
    first = last + 1;
  }
  return hunks;
}

std::string rowBytes(const diffRow& row) {
  std::string s(row.text);
  if (!row.noNewline) s += '\n';
  return s;
}

void appendSides(const diffHunk& h, std::string& oldText, std::string& newText) {
  for (const diffRow& row : h.rows) {
    if (row.tag != '+') oldText += rowBytes(row);
    if (row.tag != '-') newText += rowBytes(row);
  }
}

// Each row adds its tag, text and newline in turn. Leaving the newline out for a row that has none
// makes a change of only the final newline count, and line numbers play no part, so a moved hunk
// keeps its hash.
std::string changeHash(const std::vector<diffRow>& rows) {
  std::uint32_t h = text::fnvStart;
  for (const diffRow& row : rows) {
    if (row.tag == ' ') continue;
    h = text::fnv1a(std::string_view(&row.tag, 1), h);
    h = text::fnv1a(row.text, h);
    if (!row.noNewline) h = text::fnv1a("\n", h);
  }
  return text::hex8(h);
}

}  // namespace carve::hunkle
