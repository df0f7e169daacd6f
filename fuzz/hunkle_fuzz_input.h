// What the hunkle fuzz programs build from their input: small values read
// off the front of the bytes, a diff of two texts whose change blocks are
// right by construction, one damage of a kept file, and an in-memory file
// system for the state hunkle keeps under the repository.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hunkle/git/unified_diff.h"
#include "support/fake_files.h"

namespace carve::fuzz {

// Reads values off the front of the fuzzer's input; past its end every
// value is 0 or empty.
class inputReader {
 public:
  explicit inputReader(std::string_view data) : rest_(data) {}
  std::uint8_t byte() {
    if (rest_.empty()) return 0;
    const auto b = static_cast<std::uint8_t>(rest_.front());
    rest_.remove_prefix(1);
    return b;
  }
  // Up to `most` bytes, as many as the next byte says.
  std::string_view text(std::size_t most) {
    const std::size_t n = std::min<std::size_t>(byte() % (most + 1), rest_.size());
    const std::string_view t = rest_.substr(0, n);
    rest_.remove_prefix(n);
    return t;
  }
  std::string_view rest() const { return rest_; }

 private:
  std::string_view rest_;
};

// Two texts and their diff, with every block right: `old` and `worktree`
// own the bytes the diff's lines view.
struct builtDiff {
  std::string old, worktree;
  hunkle::fileDiff diff;
};

// Builds a file line by line: each step leaves a line unchanged, or deletes,
// inserts or replaces one; neighbouring edits make one block, an unchanged
// line ends it.
// A last line that was replaced may lack its newline on either side.
inline builtDiff buildDiff(inputReader& in) {
  builtDiff b;
  struct step {
    int kind;  // 0 unchanged, 1 delete, 2 insert, 3 replace
    std::string oldLine, newLine;
  };
  std::vector<step> steps;
  for (std::size_t n = in.byte() % 24; n > 0; --n) {
    const int kind = in.byte() % 4;
    std::string line(in.text(6));
    std::erase(line, '\n');
    line += '\n';
    std::string other = kind == 3 ? std::string(in.text(6)) : line;
    std::erase(other, '\n');
    if (kind == 3) other += '\n';
    steps.push_back({kind, line, other});
  }
  for (const step& s : steps) {
    if (s.kind != 2) b.old += s.oldLine;
    if (s.kind != 1) b.worktree += s.kind == 3 ? s.newLine : s.oldLine;
  }
  // A replaced last line sits in the last block on both sides, so either
  // side may lose its final newline there.
  if (!steps.empty() && steps.back().kind == 3) {
    if (in.byte() % 2 == 0 && steps.back().oldLine.size() > 1) b.old.pop_back();
    if (in.byte() % 2 == 0 && steps.back().newLine.size() > 1) b.worktree.pop_back();
  }
  b.diff.oldLines = hunkle::splitLines(b.old);
  b.diff.newLines = hunkle::splitLines(b.worktree);
  std::size_t o = 0, n = 0;
  hunkle::changeBlock* open = nullptr;
  for (const step& s : steps) {
    if (s.kind == 0) {
      open = nullptr, ++o, ++n;
      continue;
    }
    if (!open) open = &b.diff.blocks.emplace_back(hunkle::changeBlock{o, 0, n, 0});
    if (s.kind != 2) ++open->oldCount, ++o;
    if (s.kind != 1) ++open->newCount, ++n;
  }
  return b;
}

// Whether the blocks of `d` describe its two sides: in order, apart by at
// least one common line, and every line outside them the same on both sides.
inline bool describesItsSides(const hunkle::fileDiff& d) {
  std::size_t o = 0, n = 0;
  for (std::size_t i = 0; i < d.blocks.size(); ++i) {
    const hunkle::changeBlock& b = d.blocks[i];
    if (b.oldStart < o || b.newStart < n || b.oldStart - o != b.newStart - n) return false;
    if (i > 0 && b.oldStart == o) return false;
    for (; o < b.oldStart; ++o, ++n)
      if (d.oldLines[o] != d.newLines[n]) return false;
    if (b.oldCount + b.newCount == 0 || b.oldCount > d.oldLines.size() - o ||
        b.newCount > d.newLines.size() - n)
      return false;
    o += b.oldCount, n += b.newCount;
  }
  if (d.oldLines.size() - o != d.newLines.size() - n) return false;
  for (; o < d.oldLines.size(); ++o, ++n)
    if (d.oldLines[o] != d.newLines[n]) return false;
  return true;
}

// `bytes` with one damage: a byte changed, dropped or added, or the end cut.
inline std::string damaged(std::string bytes, inputReader& in) {
  if (bytes.empty()) return "x";
  const std::size_t at = (in.byte() * 256u + in.byte()) % bytes.size();
  switch (in.byte() % 4) {
    case 0:
      bytes[at] = static_cast<char>(bytes[at] ^ (in.byte() | 1));
      break;
    case 1:
      bytes.erase(at, 1);
      break;
    case 2:
      bytes.insert(at, 1, static_cast<char>(in.byte()));
      break;
    default:
      bytes.resize(at);
  }
  return bytes;
}

}  // namespace carve::fuzz
