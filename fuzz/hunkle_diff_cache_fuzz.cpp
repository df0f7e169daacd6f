// hunkle's kept diffs: a diff kept reads back with the same blocks and base
// text; once damaged (a byte changed, dropped or added, or the end cut) it
// is refused or read as a diff whose blocks still describe the base text and
// the worktree text, never as one that does not; and any bytes at all kept
// for a text are read without harm.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "hunkle/git/blob_id.h"
#include "hunkle/state/diff_cache.h"
#include "hunkle_fuzz_input.h"

namespace {

bool sameBlocks(const carve::hunkle::fileDiff& a, const carve::hunkle::fileDiff& b) {
  if (a.blocks.size() != b.blocks.size()) return false;
  for (std::size_t i = 0; i < a.blocks.size(); ++i) {
    const auto &x = a.blocks[i], &y = b.blocks[i];
    if (x.oldStart != y.oldStart || x.oldCount != y.oldCount || x.newStart != y.newStart ||
        x.newCount != y.newCount)
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using carve::fuzz::require;
  using namespace carve::hunkle;
  carve::fuzz::inputReader in(carve::fuzz::asText(data, size));
  const int mode = in.byte() % 3;
  const carve::fuzz::builtDiff b = carve::fuzz::buildDiff(in);
  require(carve::fuzz::describesItsSides(b.diff), "the built diff is right");
  carve::testing::fakeFileSystem files;
  const std::string stateDir = "/repo/.git/hunkle";
  const std::string entry = stateDir + "/diffs/" + sha1BlobId(b.worktree);
  const std::string base = sha1BlobId(b.old).substr(0, 7 + in.byte() % 34);

  if (mode == 0)  // any bytes at all
    static_cast<void>(files.replaceFile(entry, in.rest()));
  else
    keepDiff(files, stateDir, b.old, b.worktree, b.diff);
  if (mode == 2)
    static_cast<void>(files.replaceFile(entry, carve::fuzz::damaged(*files.readFile(entry), in)));

  std::string baseText;
  const auto read = readKeptDiff(files, stateDir, base, b.worktree, baseText);
  if (mode == 1)
    require(read && baseText == b.old && sameBlocks(*read, b.diff),
            "a kept diff reads back as it was kept");
  if (read)
    require(baseText == b.old && read->newLines == b.diff.newLines &&
                carve::fuzz::describesItsSides(*read),
            "a diff read describes the base and the worktree text");
  return 0;
}
