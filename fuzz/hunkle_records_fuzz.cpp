// hunkle's kept records of what it staged: a record written for a selection
// reads back as that selection; once damaged (a byte changed, dropped or
// added, or the end cut) it is refused or read as a selection of changed
// lines that renders the staged text all the same, never as one that does
// not.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "hunkle/git/blob_id.h"
#include "hunkle/staging/selection.h"
#include "hunkle/state/records.h"
#include "hunkle_fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using carve::fuzz::require;
  using namespace carve::hunkle;
  carve::fuzz::inputReader in(carve::fuzz::asText(data, size));
  const bool damage = in.byte() % 2 == 1;
  const carve::fuzz::builtDiff b = carve::fuzz::buildDiff(in);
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

  carve::testing::fakeFileSystem files;
  const std::string stateDir = "/repo/.git/hunkle", oid = sha1BlobId(current);
  writeRecord(files, stateDir, oid, b.diff, picked);
  const std::string path = stateDir + "/selections/" + oid;
  const auto written = files.readFile(path);
  require(written.has_value() == any, "a record is kept for every selection of something");
  if (written && damage)
    static_cast<void>(files.replaceFile(path, carve::fuzz::damaged(*written, in)));

  const auto read = readRecord(files, stateDir, oid, b.diff, current);
  if (written && !damage)
    require(read && read->oldLines == picked.oldLines && read->newLines == picked.newLines,
            "a record reads back as the selection written");
  if (read)
    require(contains(fullSelection(b.diff), *read) && render(b.diff, *read) == current,
            "a selection read renders the staged text");
  return 0;
}
