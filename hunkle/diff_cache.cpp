/*
 * Stores a computed diff on disk so that a later call with the same worktree text can reuse it.
 * Each entry is named by the blob id of the worktree text and holds the base's id, the block
 * count, four numbers per block and then the raw base bytes. Reading rebuilds the diff only if the
 * base text still hashes to its id and the blocks fit both texts; otherwise it counts as a miss.
 */
#include "hunkle/diff_cache.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "hunkle/blob_id.h"

namespace carve::hunkle {
namespace {

namespace fs = std::filesystem;

fs::path entryPath(const std::string& stateDir, std::string_view worktreeOid) {
  return fs::path(stateDir) / "diffs" / std::string(worktreeOid);
}

// Whether `d`'s blocks describe a diff of its two sides: in order, at least
// one common line apart, and every line outside them the same on both sides.
bool blocksFit(const fileDiff& d) {
  const std::vector<changeBlock>& blocks = d.blocks;
  std::size_t o = 0, n = 0;
  // Walks the common lines up to the next block, which must be equally far on both sides. After a
  // block that leaves o=3, n=4, one starting at old 5 must start at new 6. The order tests come
  // first because the unsigned subtractions would wrap.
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
    // Compared with the lines left rather than as a sum, so a huge count read from disk cannot
    // overflow.
    if (b.oldCount > d.oldLines.size() - o || b.newCount > d.newLines.size() - n) return false;
    o += b.oldCount;
    n += b.newCount;
  }
  return commonUpTo(d.oldLines.size(), d.newLines.size());
}

// Takes a whole word of digits; a sign, trailing characters or a value too large for size_t fail.
bool readNumber(std::istream& in, std::size_t& value) {
  std::string word;
  if (!(in >> word)) return false;
  auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  return ec == std::errc() && end == word.data() + word.size();
}

}  // namespace

std::optional<fileDiff> readKeptDiff(const std::string& stateDir, std::string_view base,
                                     std::string_view worktree, std::string& baseText) {
  // An empty base would be a prefix of every id, and "0" of any id starting with that digit.
  if (stateDir.empty() || base.empty() || base == "0") return std::nullopt;
  std::ifstream in(entryPath(stateDir, sha1BlobId(worktree)), std::ios::binary);
  std::string baseOid;
  std::size_t count = 0;
  if (!in || !std::getline(in, baseOid) || !baseOid.starts_with(base) || !readNumber(in, count))
    return std::nullopt;
  std::vector<changeBlock> blocks;
  for (std::size_t i = 0; i < count; ++i) {
    changeBlock b;
    if (!readNumber(in, b.oldStart) || !readNumber(in, b.oldCount) || !readNumber(in, b.newStart) ||
        !readNumber(in, b.newCount))
      return std::nullopt;
    blocks.push_back(b);
  }
  // Takes just the newline that ends the header, so leading blanks or newlines of the base text
  // survive.
  if (in.get() != '\n') return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  baseText = std::move(text).str();
  fileDiff d{splitLines(baseText), splitLines(worktree), std::move(blocks)};
  if (sha1BlobId(baseText) != baseOid || !blocksFit(d)) {
    baseText.clear();  // the caller goes on to ask git, into the same text
    return std::nullopt;
  }
  return d;
}

void forgetKeptDiffs(const std::string& stateDir) {
  // An empty directory would make the path a relative "diffs".
  if (stateDir.empty()) return;
  std::error_code ec;
  fs::remove_all(fs::path(stateDir) / "diffs", ec);
}

// Failures are silent and leave no new entry. Another base for the same worktree text replaces the
// earlier one.
void keepDiff(const std::string& stateDir, std::string_view baseText, std::string_view worktree,
              const fileDiff& d) {
  if (stateDir.empty()) return;
  const fs::path target = entryPath(stateDir, sha1BlobId(worktree));
  const std::string baseOid = sha1BlobId(baseText);
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (ec) return;
  std::string head = baseOid + "\n" + std::to_string(d.blocks.size()) + "\n";
  for (const changeBlock& b : d.blocks)
    head += std::to_string(b.oldStart) + " " + std::to_string(b.oldCount) + " " +
            std::to_string(b.newStart) + " " + std::to_string(b.newCount) + "\n";
  // Written beside the target and renamed, so a reader does not meet a half-written entry.
  fs::path temp = target;
  temp += ".tmp" + std::to_string(std::random_device{}());
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << head << baseText;
    if (!out.flush()) {
      out.close();
      fs::remove(temp, ec);
      return;
    }
  }
  fs::rename(temp, target, ec);
  if (ec) fs::remove(temp, ec);
}

}  // namespace carve::hunkle
