// The staging record both ways of `hunkle add` keep: it reads back as
// written, anything else reads as no record, and what one way wrote tells
// the other exactly which of identical lines are staged.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "hunkle/git/unified_diff.h"
#include "hunkle/staging/recorded_selection.h"
#include "hunkle/staging/selection.h"
#include "hunkle/state/records.h"
#include "hunkle_harness.h"
#include "in_process_harness.h"
#include "support/fake_files.h"
#include "support/test_support.h"

namespace carve::hunkletest {
namespace {

using namespace hunkle;

const std::string state = "/repo/.git/hunkle";
const std::string oid = "0123456789abcdef0123456789abcdef01234567";
const std::string base = "89abcdef0123456789abcdef0123456789abcdef";

// a, b, c, d replaced by a, }, x, }, b, c, d, e: one hunk, rows +1 "}",
// +2 "x", +3 "}" and +4 "e", the two "}" identical.
struct bracesDiff {
  std::string oldText = "a\nb\nc\nd\n", newText = "a\n}\nx\n}\nb\nc\nd\ne\n";
  fileDiff d;
  std::vector<diffHunk> hunks;
  bracesDiff() {
    d.oldLines = hunkle::splitLines(oldText);
    d.newLines = hunkle::splitLines(newText);
    d.blocks = {{1, 0, 1, 3}, {4, 0, 7, 1}};
    hunks = groupHunks(d, 3);
  }
  selection picked(std::vector<std::size_t> news) const {
    selection s = emptySelection(d);
    for (std::size_t n : news) s.newLines[n - 1] = true;
    return s;
  }
};

TEST(stagingRecord, readsBackAsWrittenAndTellsIdenticalLinesApart) {
  const bracesDiff b;
  ASSERT_EQ(b.hunks.size(), 1u);
  for (const std::vector<std::size_t>& news :
       std::vector<std::vector<std::size_t>>{{2}, {4}, {3, 4}, {2, 8}}) {
    SCOPED_TRACE(::testing::PrintToString(news));
    const selection s = b.picked(news);
    const stagingRecord r = recordOf("dir/f g.txt", base, b.hunks, s);
    ASSERT_EQ(r.hunks.size(), 1u);
    EXPECT_EQ(r.hunks[0].delta, static_cast<long>(news.size()));
    const auto parsed = parseRecord(recordText(r));
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(recordText(*parsed), recordText(r));
    const auto back = recordedSelection(*parsed, b.d, b.hunks, render(b.d, s));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->newLines, s.newLines);
    EXPECT_EQ(back->oldLines, s.oldLines);
  }
}

TEST(stagingRecord, writesOnceAndOnlyUnderABlobId) {
  const bracesDiff b;
  testing::fakeFileSystem files;
  const stagingRecord r = recordOf("f.txt", base, b.hunks, b.picked({4}));
  writeRecord(files, state, oid, r);
  EXPECT_EQ(files.written(), std::vector<std::string>{state + "/selections/" + oid});
  const auto read = readRecord(files, state, oid);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(recordText(*read), recordText(r));
  EXPECT_FALSE(readRecord(files, state, "../escape").has_value());
  writeRecord(files, state, oid, r);  // the same record again: not written twice
  writeRecord(files, state, oid, recordOf("f.txt", base, b.hunks, b.picked({})));  // nothing
  EXPECT_EQ(files.written().size(), 1u);
  files.failWrites();  // a write that fails is no error
  writeRecord(files, state, "1123456789abcdef0123456789abcdef01234567", r);
  EXPECT_EQ(files.written().size(), 1u);
}

// Damage of any kind, a record of another version and the records of
// earlier hunkles read as no record, never as a selection.
TEST(stagingRecord, anythingButAWholeRecordReadsAsNone) {
  const bracesDiff b;
  const std::string text = recordText(recordOf("f.txt", base, b.hunks, b.picked({2, 8})));
  for (std::size_t size = 0; size < text.size(); ++size)
    EXPECT_FALSE(parseRecord(text.substr(0, size)).has_value()) << size;
  for (std::size_t at = 0; at < text.size(); ++at) {
    std::string changed = text;
    changed[at] = static_cast<char>(changed[at] ^ 0x01);
    EXPECT_FALSE(parseRecord(changed).has_value()) << at;
  }
  std::string otherVersion = text;
  otherVersion.replace(otherVersion.find(" 1 "), 3, " 2 ");
  for (const std::string& old : {
           otherVersion, text + "x",
           std::string("8c1f0a2b3d4e5f60-4:7a3b2c1d0e9f8a7b-8\n+4\n"),   // a selection record
           "hunkle-hunks 1 0badc0de\nf.txt\n" + base + "\n3 1 -1 01\n",  // a hunk record
       })
    EXPECT_FALSE(parseRecord(old).has_value()) << visible(old);
}

// A record whose hunk is not one of the diff's, or whose selection does not
// render the blob's text, gives no selection.
TEST(stagingRecord, givesASelectionOnlyForItsOwnHunksAndText) {
  const bracesDiff b;
  const selection s = b.picked({4});
  const stagingRecord r = recordOf("f.txt", base, b.hunks, s);
  EXPECT_FALSE(recordedSelection(r, b.d, b.hunks, "a\nb\nc\nd\n").has_value());
  stagingRecord moved = r;
  ++moved.hunks[0].newStart;
  EXPECT_FALSE(recordedSelection(moved, b.d, b.hunks, render(b.d, s)).has_value());
  stagingRecord otherRows = r;
  otherRows.hunks[0].hash = "00000000";
  EXPECT_FALSE(recordedSelection(otherRows, b.d, b.hunks, render(b.d, s)).has_value());
  EXPECT_TRUE(entryFits(r.hunks[0], b.hunks[0]));
  stagingRecord wrongDelta = r;
  wrongDelta.hunks[0].delta = 2;
  EXPECT_FALSE(entryFits(wrongDelta.hunks[0], b.hunks[0]));
}

struct afterOneProcessCase {
  std::string name;
  std::string first, second;  // rows of the one hunk
  std::string staged;         // f.txt's index text after both
};

// A one-process add, then an add of the same file the rereading way (the file
// touched in between, so its stamp no longer holds): the second add knows
// from the first's record which "}" is staged, and stages exactly the rows
// asked, in their places.
TEST(stagingRecord, aRereadingAddAfterAOneProcessAddStagesTheRowsAsked) {
  const std::string committed = "a\nb\nc\nd\ne\nf\n";
  const std::string edited = "a\nb\n}\nx\n}\nc\nd\ne\nf\n";
  const std::vector<afterOneProcessCase> cases = {
      {"FirstBraceThenX", "1", "2", "a\nb\n}\nx\nc\nd\ne\nf\n"},
      {"SecondBraceThenX", "3", "2", "a\nb\nx\n}\nc\nd\ne\nf\n"},
      {"FirstBraceThenSecond", "1", "3", "a\nb\n}\n}\nc\nd\ne\nf\n"},
      {"SecondBraceThenBoth", "3", "1-2", edited},
  };
  for (const afterOneProcessCase& c : cases) {
    SCOPED_TRACE(c.name);
    testRepo repo;
    repo.write("f.txt", committed);
    repo.commitAll();
    repo.write("f.txt", edited);
    settleClock(repo);
    const std::vector<previewItem> items = itemsOf(repo.preview(), "f.txt");
    ASSERT_EQ(items.size(), 1u);
    const std::string name = items[0].anchor;
    const inProcessAdd first =
        addInProcess(repo, {"add", "f.txt", "--lines", name + ":" + c.first});
    ASSERT_TRUE(first.ok()) << first.error;
    EXPECT_EQ(*first.way, addWay::oneProcess);
    std::filesystem::last_write_time(repo.dir() / "f.txt",
                                     std::filesystem::file_time_type::clock::now());
    const inProcessAdd second =
        addInProcess(repo, {"add", "f.txt", "--lines", name + ":" + c.second});
    ASSERT_TRUE(second.ok()) << second.error;
    EXPECT_EQ(*second.way, addWay::rereading);
    EXPECT_EQ(repo.indexBlob("f.txt"), c.staged);
  }
}

}  // namespace
}  // namespace carve::hunkletest
