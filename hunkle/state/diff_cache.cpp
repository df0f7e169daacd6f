// The kept diffs from a base blob to a worktree text, so an add need not
// ask git again (diff_cache.h).

#include "hunkle/state/diff_cache.h"

#include <filesystem>

#include "hunkle/git/blob_id.h"
#include "text/ascii.h"

namespace carve::hunkle {
namespace {

namespace fs = std::filesystem;

std::string entryPath(const std::string& stateDir, std::string_view worktreeOid) {
  return (fs::path(stateDir) / "diffs" / std::string(worktreeOid)).string();
}

// Whether `d`'s blocks describe a diff of its two sides: in order, at least
// one common line apart, and every line outside them the same on both sides.
bool blocksFit(const fileDiff& d) {
  const std::vector<changeBlock>& blocks = d.blocks;
  std::size_t o = 0, n = 0;
  auto commonUpTo = [&](std::size_t oldEnd, std::size_t newEnd) {
    if (oldEnd < o || newEnd < n || oldEnd - o != newEnd - n || oldEnd > d.oldLines.size() ||
        newEnd > d.newLines.size())
      return false;
    for (; o < oldEnd; ++o, ++n)
      if (d.oldLines[o] != d.newLines[n]) return false;
    return true;
  };
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const changeBlock& b = blocks[i];
    if (b.oldCount == 0 && b.newCount == 0) return false;
    if (i > 0 && b.oldStart == o) return false;  // touching the block before
    if (!commonUpTo(b.oldStart, b.newStart)) return false;
    if (b.oldCount > d.oldLines.size() - o || b.newCount > d.newLines.size() - n) return false;
    o += b.oldCount;
    n += b.newCount;
  }
  return commonUpTo(d.oldLines.size(), d.newLines.size());
}

// Reads a decimal number and the one space or line feed after it from the
// front of `in`.
bool readNumber(std::string_view& in, std::size_t& value) {
  std::string_view rest = in;
  if (!text::takeDecimal(rest, value) || rest.empty() ||
      (rest.front() != ' ' && rest.front() != '\n'))
    return false;
  in = rest.substr(1);
  return true;
}

}  // namespace

std::optional<fileDiff> readKeptDiff(const platform::fileSystem& files, const std::string& stateDir,
                                     std::string_view base, std::string_view worktree,
                                     std::string& baseText) {
  if (stateDir.empty() || base.empty() || base == "0") return std::nullopt;
  std::optional<std::string> kept = files.readFile(entryPath(stateDir, sha1BlobId(worktree)));
  if (!kept) return std::nullopt;
  std::string_view in = *kept;
  const std::size_t idEnd = in.find('\n');
  if (idEnd == std::string_view::npos) return std::nullopt;
  const std::string baseOid(in.substr(0, idEnd));
  in.remove_prefix(idEnd + 1);
  std::size_t count = 0;
  if (!baseOid.starts_with(base) || !readNumber(in, count)) return std::nullopt;
  std::vector<changeBlock> blocks;
  for (std::size_t i = 0; i < count; ++i) {
    changeBlock b;
    if (!readNumber(in, b.oldStart) || !readNumber(in, b.oldCount) || !readNumber(in, b.newStart) ||
        !readNumber(in, b.newCount))
      return std::nullopt;
    blocks.push_back(b);
  }
  baseText = std::string(in);
  fileDiff d{splitLines(baseText), splitLines(worktree), std::move(blocks)};
  if (sha1BlobId(baseText) != baseOid || !blocksFit(d)) {
    baseText.clear();  // the caller goes on to ask git, into the same text
    return std::nullopt;
  }
  return d;
}

void forgetKeptDiffs(platform::fileSystem& files, const std::string& stateDir) {
  if (stateDir.empty()) return;
  files.removeAll((fs::path(stateDir) / "diffs").string());
}

void keepDiff(platform::fileSystem& files, const std::string& stateDir, std::string_view baseText,
              std::string_view worktree, const fileDiff& d) {
  if (stateDir.empty()) return;
  std::string entry = sha1BlobId(baseText) + "\n" + std::to_string(d.blocks.size()) + "\n";
  for (const changeBlock& b : d.blocks)
    entry += std::to_string(b.oldStart) + " " + std::to_string(b.oldCount) + " " +
             std::to_string(b.newStart) + " " + std::to_string(b.newCount) + "\n";
  entry += baseText;
  // A kept diff is only ever a help: failing to keep one changes nothing.
  static_cast<void>(files.replaceFile(entryPath(stateDir, sha1BlobId(worktree)), entry));
}

}  // namespace carve::hunkle
