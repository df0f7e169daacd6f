// hunkle's staging records, which both ways of `add` write and read: a
// record written for a selection reads back as that record and gives that
// selection; once damaged (a byte changed, dropped or added, or the end cut)
// it is refused or gives a selection of changed lines that renders the
// staged text all the same, never one that does not; and any bytes at all
// are read without harm, a record read from them writing back as one that
// reads the same.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "hunkle/git/blob_id.h"
#include "hunkle/staging/recorded_selection.h"
#include "hunkle/staging/selection.h"
#include "hunkle/state/records.h"
#include "hunkle_fuzz_input.h"

namespace {

using carve::fuzz::require;
using namespace carve::hunkle;

// What the two ways ask of a record read, on the diff `d` and its hunks.
void useRecord(const stagingRecord& r, const fileDiff& d, const std::vector<diffHunk>& hunks,
               const std::string& current) {
  for (const stagedHunk& e : r.hunks)
    for (const diffHunk& h : hunks)
      if (entryFits(e, h)) require(hunkEntry(h, e.rows).delta == e.delta, "a fitting delta");
  if (const auto s = recordedSelection(r, d, hunks, current))
    require(contains(fullSelection(d), *s) && render(d, *s) == current,
            "a selection read renders the staged text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  carve::fuzz::inputReader in(carve::fuzz::asText(data, size));
  const int mode = in.byte() % 3;
  const carve::fuzz::builtDiff b = carve::fuzz::buildDiff(in);
  const std::vector<diffHunk> hunks = groupHunks(b.diff, 3);

  if (mode == 0) {  // any bytes at all
    const std::string current(in.text(64));
    const auto read = parseRecord(in.rest());
    if (!read) return 0;
    const auto again = parseRecord(recordText(*read));
    require(again && recordText(*again) == recordText(*read), "a record read writes back");
    useRecord(*read, b.diff, hunks, current);
    return 0;
  }

  selection picked = emptySelection(b.diff);
  bool any = false;
  auto pick = [&](std::vector<bool>& lines, std::size_t start, std::size_t count) {
    for (std::size_t i = start; i < start + count; ++i) {
      lines[i] = in.byte() % 2 == 1;
      any = any || lines[i];
    }
  };
  for (const changeBlock& block : b.diff.blocks) {
    pick(picked.oldLines, block.oldStart, block.oldCount);
    pick(picked.newLines, block.newStart, block.newCount);
  }
  const std::string current = render(b.diff, picked);
  const std::string base = sha1BlobId(b.old);

  carve::testing::fakeFileSystem files;
  const std::string stateDir = "/repo/.git/hunkle", oid = sha1BlobId(current);
  const stagingRecord record = recordOf("f.txt", base, hunks, picked);
  writeRecord(files, stateDir, oid, record);
  const std::string path = stateDir + "/selections/" + oid;
  const auto written = files.readFile(path);
  require(written.has_value() == any, "a record is kept for every selection of something");
  const bool damage = mode == 2;
  if (written && damage)
    static_cast<void>(files.replaceFile(path, carve::fuzz::damaged(*written, in)));

  const auto read = readRecord(files, stateDir, oid);
  if (written && !damage) {
    require(read && recordText(*read) == recordText(record), "a record reads back as written");
    const auto s = recordedSelection(*read, b.diff, hunks, current);
    require(s && s->oldLines == picked.oldLines && s->newLines == picked.newLines,
            "a record gives the selection written");
  }
  if (read) useRecord(*read, b.diff, hunks, current);
  return 0;
}
