// hunkle's record of a run (what the preview found staged, kept for the
// run's first add and for restore, and the journal of what each add left):
// a start kept and read back is the start kept, as the preview's and as the
// last run; a journal of notes reads back as the last note of each path;
// once damaged (a byte changed, dropped or added, or the end cut) a start is
// refused or reads as the one kept, never as another, and a journal loses at
// most the notes from the damage on; and any bytes at all read without harm,
// a start read from them writing back as one that reads the same.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "hunkle/state/run_record.h"
#include "hunkle_fuzz_input.h"

namespace {

using carve::fuzz::require;
using namespace carve::hunkle;

bool sameStart(const runStart& a, const runStart& b) {
  if (a.firstName != b.firstName || a.names != b.names || a.head != b.head ||
      a.savedTree != b.savedTree || a.paths.size() != b.paths.size())
    return false;
  for (std::size_t i = 0; i < a.paths.size(); ++i)
    if (a.paths[i].path != b.paths[i].path || a.paths[i].head != b.paths[i].head ||
        a.paths[i].staged != b.paths[i].staged || a.paths[i].takenBack != b.paths[i].takenBack)
      return false;
  return true;
}

// A word as git gives one (a mode or an object id): no blank, no line feed,
// never empty and never "-", which stands for none.
std::string word(carve::fuzz::inputReader& in) {
  std::string w(in.text(12));
  std::erase_if(w, [](char c) { return c == ' ' || c == '\n'; });
  return w.empty() || w == "-" ? "x" + w : w;
}

std::optional<entrySide> side(carve::fuzz::inputReader& in) {
  if (in.byte() % 3 == 0) return std::nullopt;
  return entrySide{word(in), word(in)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  carve::fuzz::inputReader in(carve::fuzz::asText(data, size));
  carve::testing::fakeFileSystem files;
  const std::string stateDir = "/repo/.git/hunkle";
  const int mode = in.byte() % 3;

  if (mode == 0) {  // any bytes at all
    const std::string_view start = in.text(255);
    static_cast<void>(files.replaceFile(stateDir + "/run-start", start));
    static_cast<void>(files.replaceFile(stateDir + "/last-run", start));
    static_cast<void>(files.replaceFile(stateDir + "/last-run.journal", in.rest()));
    static_cast<void>(readJournal(files, stateDir));
    const std::optional<runStart> read = readRunStart(files, stateDir);
    if (!read) return 0;
    require(keepRunStart(files, stateDir, *read).has_value(), "a start read is kept again");
    const std::optional<runStart> again = readRunStart(files, stateDir);
    require(again && sameStart(*again, *read), "a start read writes back");
    return 0;
  }

  // Paths may hold any byte, a line feed and blanks among them.
  runStart start;
  start.firstName = in.byte() * 13u;
  start.names = in.byte();
  start.head = in.byte() % 2 ? word(in) : "";
  start.savedTree = in.byte() % 2 ? word(in) : "";
  for (std::size_t n = in.byte() % 5; n > 0; --n)
    start.paths.push_back({std::string(in.text(16)), side(in), side(in), in.byte() % 2 == 1});
  // What the journal says after each number of notes: nothing, the first
  // note, the first two, and so on.
  using journal = std::map<std::string, std::optional<entrySide>>;
  std::vector<journal> after(1);
  require(keepRunStart(files, stateDir, start).has_value(), "a start is kept");
  require(keepLastRun(files, stateDir, start).has_value(), "a last run is kept");
  for (std::size_t n = in.byte() % 5; n > 0; --n) {
    const std::string path(in.text(16));
    const std::optional<entrySide> entry = side(in);
    require(noteEntryLeft(files, stateDir, path, entry).has_value(), "a note is kept");
    after.push_back(after.back());
    after.back()[path] = entry;
  }

  if (mode == 1) {
    const std::optional<runStart> preview = readRunStart(files, stateDir);
    const std::optional<runStart> last = readLastRun(files, stateDir);
    require(preview && sameStart(*preview, start), "the preview's start reads back as kept");
    require(last && sameStart(*last, start), "the last run reads back as kept");
    require(readJournal(files, stateDir) == after.back(), "the journal reads back as noted");
    return 0;
  }

  const std::string startPath = stateDir + "/run-start",
                    journalPath = stateDir + "/last-run.journal";
  static_cast<void>(
      files.replaceFile(startPath, carve::fuzz::damaged(*files.readFile(startPath), in)));
  const std::optional<runStart> read = readRunStart(files, stateDir);
  require(!read || sameStart(*read, start), "a damaged start is refused or reads as kept");
  if (const std::optional<std::string> text = files.readFile(journalPath)) {
    static_cast<void>(files.replaceFile(journalPath, carve::fuzz::damaged(*text, in)));
    const journal notes = readJournal(files, stateDir);
    require(std::find(after.begin(), after.end(), notes) != after.end(),
            "a damaged journal reads as its notes up to the damage");
  }
  return 0;
}
