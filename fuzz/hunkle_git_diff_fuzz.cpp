// git's diff output as hunkle reads it. Any bytes: `git diff-files` output
// is split into records and sections that lie inside it, and a patch read
// into hunks has rows that add up to each hunk's header counts. A diff of
// two texts: the hunks hunkle groups from it, read back against the same
// texts, give the same blocks.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "hunkle/git/diff_files.h"
#include "hunkle/git/unified_diff.h"
#include "hunkle_fuzz_input.h"

namespace {

using carve::fuzz::require;
using namespace carve::hunkle;

void readAnyBytes(std::string_view text) {
  if (const auto out = parseDiffFiles(text)) {
    for (const auto& [path, sections] : out->sections)
      for (std::string_view section : sections) {
        require(carve::fuzz::isSpanOf(section, text), "a section lies inside the output");
        static_cast<void>(newOidOf(section));
        static_cast<void>(isBinarySection(section));
      }
  }
  if (const auto hunks = parseHunks(text)) {
    for (const diffHunk& h : *hunks) {
      std::size_t olds = 0, news = 0;
      for (const diffRow& row : h.rows) {
        require(carve::fuzz::isSpanOf(row.text, text), "a row lies inside the patch");
        olds += row.tag != '+';
        news += row.tag != '-';
      }
      require(olds == h.oldCount && news == h.newCount, "rows add up to the header");
    }
  }
}

void groupAndReadBack(carve::fuzz::inputReader& in) {
  const carve::fuzz::builtDiff b = carve::fuzz::buildDiff(in);
  const std::size_t context = in.byte() % 4;
  const auto read = makeFileDiff(b.old, b.worktree, groupHunks(b.diff, context));
  require(read.has_value(), "grouped hunks fit their texts");
  require(read->blocks.size() == b.diff.blocks.size(), "grouped hunks keep every block");
  for (std::size_t i = 0; i < read->blocks.size(); ++i) {
    const changeBlock &x = read->blocks[i], &y = b.diff.blocks[i];
    require(x.oldStart == y.oldStart && x.oldCount == y.oldCount && x.newStart == y.newStart &&
                x.newCount == y.newCount,
            "grouped hunks keep every block as it was");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  carve::fuzz::inputReader in(carve::fuzz::asText(data, size));
  if (in.byte() % 2 == 0)
    readAnyBytes(in.rest());
  else
    groupAndReadBack(in);
  return 0;
}
