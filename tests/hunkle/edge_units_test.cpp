// hunkle against real git: whole-file units (binary, deleted, intent-to-add,
// mode, symlink, submodule, filtered), path names, the index lock, running
// from a subdirectory, unmerged and foreign index states, and what the
// preview lists.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "hunkle/hunkle_harness.h"

namespace carve::hunkletest {
namespace {

// Strips every trailing newline, so command output such as an object id can be compared with a
// bare string. Other trailing whitespace stays, and an empty string comes back empty.
std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

// What `git add -- file` would record: its mode and blob id.
indexEntry gitAddEntry(const testRepo& repo, const std::string& file) {
  // Git keeps only the owner's execute bit of a regular file's permissions. fs::status follows
  // symlinks, so this helper suits regular files only.
  const bool exec =
      (fs::status(repo.dir() / file).permissions() & fs::perms::owner_exec) != fs::perms::none;
  // Given a path, hash-object applies the same attributes and clean filters as git add, and
  // without -w it stores nothing. The -- keeps a name that starts with a dash from being read as
  // an option.
  return {exec ? "100755" : "100644", trimmed(repo.gitOk({"hash-object", "--", file})), 0};
}

// The preview must hold exactly one item, for `file`; returns it.
previewItem onlyItem(const testRepo& repo, const std::string& file) {
  // Both checks are non-fatal, so the function still has to return something when the preview is
  // empty; calling front() on an empty vector would be undefined behaviour.
  const auto items = repo.preview();
  EXPECT_EQ(items.size(), 1u);
  for (const auto& i : items) EXPECT_EQ(i.file, file);
  return items.empty() ? previewItem{} : items.front();
}

// One file that git's diff reports as binary: `before` is committed, then `after` is written over
// it. An empty `attributes` or `config` skips that setup step; `config` is the value given to
// core.bigFileThreshold.
struct binaryCase {
  const char* name;
  std::string file, attributes, config, before, after;
  // add reads blobs the way git's blob diff does: NUL bytes and size make a
  // file binary there, attributes do not, so such a file takes --lines.
  bool linesRefused = true;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const binaryCase& c, std::ostream* os) {
  *os << c.name;
}

class BinaryUnit : public ::testing::TestWithParam<binaryCase> {};

// Checks that a binary change is offered as one anchor with no line selector, that row selections
// are refused with the exact message, and that staging the anchor gives the same index entry as
// gitAddEntry computes.
TEST_P(BinaryUnit, IsWholeFileRefusesLinesAndStagesLikeGitAdd) {
  const binaryCase& c = GetParam();
  testRepo repo;
  if (!c.attributes.empty()) repo.write(".gitattributes", c.attributes);
  if (!c.config.empty()) repo.gitOk({"config", "core.bigFileThreshold", c.config});
  repo.write(c.file, c.before);
  repo.commitAll();
  repo.write(c.file, c.after);
  const previewItem item = onlyItem(repo, c.file);
  EXPECT_NE(item.diff.find("Binary files "), std::string::npos) << item.diff;
  EXPECT_TRUE(item.wholeFile);
  EXPECT_EQ(item.lines, "");
  // Skipped for the attribute case, where the blobs are ordinary text and a selection by base and
  // line number is not refused as binary.
  if (c.linesRefused) {
    EXPECT_EQ(expectRefused(repo, {"add", c.file, "--lines", repo.base(c.file) + ":+1"}),
              "hunkle: cannot stage " + c.file + ": binary file; stage it by its anchor");
  }
  // Unlike the check above, this applies to every case: the selector names the preview's own item,
  // and that item printed no rows to pick from.
  EXPECT_EQ(expectRefused(repo, {"add", c.file, "--lines", item.anchor + ":1"}),
            "hunkle: cannot stage " + c.file + ": hunk " + item.anchor +
                " has no rows to choose from; stage it by its anchor");
  // Taken just before the add and compared after it, so staging may change the index but nothing
  // that the snapshot records.
  const worktreeSnapshot before = repo.snapshot();
  addAnchor(repo, c.file, item.anchor);
  EXPECT_EQ(repo.index().at(c.file), gitAddEntry(repo, c.file));
  EXPECT_EQ(repo.snapshot(), before);
}

// The NUL case passes its length of 4 explicitly, because building the string from the bare
// literal would stop at the NUL and leave just "a". The threshold case has 151 bytes on each side
// against a limit of 100.
INSTANTIATE_TEST_SUITE_P(Hunkle, BinaryUnit,
                         ::testing::Values(binaryCase{"NulByte", "f.dat", "", "", "a\nb\n",
                                                      std::string("a\0b\n", 4), true},
                                           binaryCase{"BinaryAttribute", "f.txt", "*.txt binary\n",
                                                      "", "a\n", "b\n", false},
                                           binaryCase{"AboveBigFileThreshold", "f.txt", "", "100",
                                                      std::string(150, 'a') + "\n",
                                                      std::string(150, 'b') + "\n", true}),
                         [](const auto& param) { return std::string(param.param.name); });

// Deletes two files and stages one in two steps by lines, the other in one step by anchor. Both
// must end with no index entry, not with an entry for an empty blob.
TEST(HunkleDeletedFile, SomeLinesShrinkTheEntryAllLinesRemoveIt) {
  testRepo repo;
  repo.write("f.txt", "a\nb\nc\n");
  repo.write("g.txt", "a\nb\n");
  repo.commitAll();
  fs::remove(repo.dir() / "f.txt");
  fs::remove(repo.dir() / "g.txt");
  const auto items = repo.preview();
  const previewItem f = itemsOf(items, "f.txt").at(0);
  EXPECT_EQ(f.diff, "deleted file mode 100644\n@@ -1,3 +0,0 @@\n-1 a\n-2 b\n-3 c\n");
  EXPECT_EQ(f.lines, f.anchor + ":1-3");
  // Rows of a deletion carry old line numbers, so :2 picks "-2 b" and leaves a and c in the index.
  addLines(repo, "f.txt", f.anchor + ":2");
  EXPECT_EQ(repo.indexBlob("f.txt"), "a\nc\n");
  repo.commit();
  // The selector still comes from the first preview and covers rows 1-3, though row 2 is already
  // staged and committed. It must still work and take out the remaining two lines.
  addLines(repo, "f.txt", f.lines);
  EXPECT_FALSE(repo.index().contains("f.txt"));
  addAnchor(repo, "g.txt", itemsOf(items, "g.txt").at(0).anchor);
  EXPECT_FALSE(repo.index().contains("g.txt"));
}

// An empty file has no rows, so its deletion can be staged only by anchor. The second half stages
// a deletion that the index already holds.
TEST(HunkleDeletedFile, EmptyFileIsAnAnchorOnlyItemAndStagedDeletionIsANoOp) {
  testRepo repo;
  repo.write("empty.txt", "");
  repo.write("f.txt", "a\n");
  repo.commitAll();
  fs::remove(repo.dir() / "empty.txt");
  fs::remove(repo.dir() / "f.txt");
  const auto items = repo.preview();
  const previewItem empty = itemsOf(items, "empty.txt").at(0);
  EXPECT_EQ(empty.diff, "deleted file mode 100644\n");
  EXPECT_TRUE(empty.wholeFile);
  addAnchor(repo, "empty.txt", empty.anchor);
  EXPECT_FALSE(repo.index().contains("empty.txt"));
  // The preview was taken before this, so the anchor for f.txt is still at hand once the entry has
  // gone from the index.
  repo.gitOk({"rm", "-q", "--cached", "f.txt"});
  // A tree id is derived from the index contents, so equal ids before and after show that the
  // repeated add changed no entry.
  const std::string tree = repo.writeTree();
  addAnchor(repo, "f.txt", itemsOf(items, "f.txt").at(0).anchor);
  EXPECT_EQ(repo.writeTree(), tree);
}

// `git add -N` records a path without its content, so a plain diff shows the whole file as new.
// Staging part of it must replace that placeholder with an ordinary entry holding just the chosen
// lines.
TEST(HunkleNewFile, IntentToAddLinesBecomeARealEntry) {
  testRepo repo;
  repo.write("seed.txt", "s\n");
  repo.commitAll();
  repo.write("n.txt", "a\nb\nc\n");
  repo.write("e.txt", "");
  repo.gitOk({"add", "-N", "n.txt", "e.txt"});
  const auto items = repo.preview();
  const previewItem n = itemsOf(items, "n.txt").at(0);
  EXPECT_EQ(n.diff, "new file mode 100644\n@@ -0,0 +1,3 @@\n+1 a\n+2 b\n+3 c\n");
  // Rows 1 and 3 are a and c; b stays in the worktree as an unstaged addition.
  addLines(repo, "n.txt", n.anchor + ":1,3");
  EXPECT_EQ(repo.indexBlob("n.txt"), "a\nc\n");
  const previewItem e = itemsOf(items, "e.txt").at(0);
  EXPECT_TRUE(e.wholeFile);
  addAnchor(repo, "e.txt", e.anchor);
  EXPECT_EQ(repo.indexBlob("e.txt"), "");
  // Intent-to-add entries are invisible to diff --cached; real ones are not.
  EXPECT_EQ(repo.gitOk({"diff", "--cached", "--name-only"}), "e.txt\nn.txt\n");
}

TEST(HunkleNewFile, UntrackedFileStagedFromEmptyWithItsMode) {
  testRepo repo;
  repo.write("seed.txt", "s\n");
  repo.commitAll();
  repo.write("u.txt", "a\nb\nc\n");
  repo.write("x.sh", "#!/bin/sh\necho\n");
  fs::permissions(repo.dir() / "x.sh", fs::perms::owner_exec, fs::perm_options::add);
  // Listed as new files with their lines; rows of them are no selection.
  const auto items = repo.preview();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_TRUE(items[0].newFile && items[1].newFile);
  EXPECT_EQ(items[0].diff, "new file mode 100644\n+a\n+b\n+c\n");
  EXPECT_EQ(items[1].diff, "new file mode 100755\n+#!/bin/sh\n+echo\n");
  EXPECT_EQ(expectRefused(repo, {"add", "u.txt", "--lines", items[0].anchor + ":1"}),
            "hunkle: cannot stage u.txt: hunk " + items[0].anchor +
                " has no rows to choose from; stage it by its anchor");
  addLines(repo, "u.txt", "0:+1-2");
  addAnchor(repo, "x.sh", items[1].anchor);
  EXPECT_EQ(repo.indexBlob("u.txt"), "a\nb\n");
  EXPECT_EQ(repo.indexMode("u.txt"), "100644");
  EXPECT_EQ(repo.indexBlob("x.sh"), "#!/bin/sh\necho\n");
  EXPECT_EQ(repo.indexMode("x.sh"), "100755");
  addAnchor(repo, "x.sh", items[1].anchor);  // a second time: nothing to do
  EXPECT_EQ(repo.indexBlob("x.sh"), "#!/bin/sh\necho\n");
}

// `text` with the first `from` in it replaced by `to`; unchanged when there
// is none. (g++ 12 at -O2 takes std::string::replace at a found place for a
// copy out of bounds, so the replacing is done here once.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wrestrict"
std::string replacedOnce(std::string text, std::string_view from, std::string_view to) {
  const std::size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}
#pragma GCC diagnostic pop

// "1\n2\n...N\n".
std::string countedLines(int n) {
  std::string text;
  for (int i = 1; i <= n; ++i) text += std::to_string(i) + "\n";
  return text;
}

// The rows of a new file's diff, without its header and closing notes.
std::size_t shownBytes(const previewItem& i) {
  std::size_t bytes = 0;
  for (std::size_t at = i.diff.find("\n+"); at != std::string::npos;
       at = i.diff.find("\n+", at + 1))
    bytes += i.diff.find('\n', at + 1) - at;
  return bytes;
}

// Many new files share the listing's room: short ones show whole, each long
// one the same share of the rest, every one its opening lines; once the
// shares would fall below a few lines, the files past the room are named.
TEST(HunkleNewFile, NewFilesShareTheRoomOfTheListing) {
  const std::string line(39, 'x');
  std::string longText;
  for (int i = 0; i < 60; ++i) longText += line + "\n";
  struct sizeCase {
    int longFiles, shortFiles;
  };
  for (const sizeCase c : {sizeCase{20, 3}, sizeCase{60, 0}}) {
    SCOPED_TRACE(c.longFiles);
    testRepo repo;
    repo.write("seed.txt", "s\n");
    repo.commitAll();
    for (int i = 0; i < c.longFiles; ++i) repo.write("long" + std::to_string(100 + i), longText);
    for (int i = 0; i < c.shortFiles; ++i) repo.write("short" + std::to_string(i), "one\n");
    const auto items = repo.preview();
    ASSERT_EQ(items.size(), static_cast<std::size_t>(c.longFiles + c.shortFiles));
    std::size_t total = 0, least = std::string::npos, most = 0, named = 0;
    for (const previewItem& i : items) {
      total += shownBytes(i);
      if (i.file.starts_with("short")) {
        EXPECT_EQ(i.diff, "new file mode 100644\n+one\n");
      }
      if (!i.file.starts_with("long")) continue;
      if (i.diff.ends_with("not shown: no room left in the listing\n")) {
        ++named;
        continue;
      }
      least = std::min(least, shownBytes(i));
      most = std::max(most, shownBytes(i));
    }
    EXPECT_LE(total, 10u * 1024);
    EXPECT_LE(most - least, line.size() + 2) << "the long files' shares differ by a line at most";
    if (c.longFiles == 20) {
      EXPECT_EQ(named, 0u);
      EXPECT_GE(least, (10u * 1024 - 3 * 5) / 20 - line.size() - 2);
    } else {
      EXPECT_GT(named, 0u);
      EXPECT_GE(least, 256u - line.size() - 2) << "no file shows less than a few lines";
      EXPECT_GE(total, 10u * 1024 - 256) << "the room is used up";
    }
  }
}

// m.sh changes only its mode, c.sh both mode and content. The two kinds of change must be
// stageable separately, each leaving the other as the index had it.
TEST(HunkleMode, ModeItemAloneChangesTheModeAndContentItemsKeepIt) {
  testRepo repo;
  repo.write("m.sh", "a\n");
  repo.write("c.sh", "a\nb\n");
  repo.commitAll();
  for (const char* f : {"m.sh", "c.sh"})
    fs::permissions(repo.dir() / f, fs::perms::owner_exec, fs::perm_options::add);
  repo.write("c.sh", "a\nB\n");
  const auto items = repo.preview();
  const previewItem m = itemsOf(items, "m.sh").at(0);
  EXPECT_EQ(m.diff, "old mode 100644\nnew mode 100755\n");
  EXPECT_EQ(m.oldMode, "100644");
  EXPECT_EQ(m.newMode, "100755");
  EXPECT_TRUE(m.wholeFile);
  const auto c = itemsOf(items, "c.sh");
  // Fatal on purpose, since the lines below index c[0], the mode item, and c[1], the content hunk.
  ASSERT_EQ(c.size(), 2u);
  EXPECT_TRUE(c[0].wholeFile);
  EXPECT_EQ(c[0].newMode, "100755");
  EXPECT_FALSE(c[1].wholeFile);
  // Saved before staging, to show that the mode item swaps 100644 for 100755 and keeps the blob.
  const std::string oldBlob = repo.index().at("m.sh").oid;
  addAnchor(repo, "m.sh", m.anchor);
  EXPECT_EQ(repo.index().at("m.sh"), (indexEntry{"100755", oldBlob, 0}));
  // Content goes first: the entry must stay 100644 although the file on disk is already
  // executable. Staging c[0] afterwards then changes the mode and keeps the new blob.
  addLines(repo, "c.sh", c[1].lines);
  EXPECT_EQ(repo.indexMode("c.sh"), "100644");
  EXPECT_EQ(repo.indexBlob("c.sh"), "a\nB\n");
  addAnchor(repo, "c.sh", c[0].anchor);
  EXPECT_EQ(repo.indexMode("c.sh"), "100755");
  EXPECT_EQ(repo.indexBlob("c.sh"), "a\nB\n");
}

TEST(HunkleWholeFile, SymlinkTypeChangeAndSubmoduleStageLikeGitAdd) {
  testRepo repo;
  fs::create_symlink("a", repo.dir() / "link");
  repo.write("file.txt", "a\n");
  testRepo sub;
  sub.write("s.txt", "1\n");
  sub.commitAll();
  testing::shell(repo.dir(), "cp -a '" + sub.dir().string() + "' sub");
  repo.commitAll();
  ASSERT_EQ(repo.indexMode("sub"), "160000");
  fs::remove(repo.dir() / "link");
  fs::create_symlink("b", repo.dir() / "link");
  fs::remove(repo.dir() / "file.txt");
  fs::create_symlink("link", repo.dir() / "file.txt");
  testRepo inner(repo.dir() / "sub");
  inner.write("s.txt", "2\n");
  inner.commitAll();
  inner.write("s.txt", "dirty\n");
  const auto items = repo.preview();
  ASSERT_EQ(items.size(), 3u);
  // git's own text for each: both sides of the type change, the link
  // targets, the submodule commits.
  EXPECT_NE(itemsOf(items, "file.txt").at(0).diff.find("new file mode 120000"), std::string::npos);
  EXPECT_NE(itemsOf(items, "link").at(0).diff.find("+b"), std::string::npos);
  EXPECT_NE(itemsOf(items, "sub").at(0).diff.find("+Subproject commit "), std::string::npos);
  for (const previewItem& i : items) {
    EXPECT_TRUE(i.wholeFile) << i.file;
    EXPECT_EQ(i.lines, "") << i.file;
    expectRefused(repo, {"add", i.file, "--lines", repo.base(i.file) + ":+1"});
    expectRefused(repo, {"add", i.file, "--lines", i.anchor + ":1"});
    addAnchor(repo, i.file, i.anchor);
  }
  const auto entries = repo.index();
  EXPECT_EQ(entries.at("link").mode, "120000");
  EXPECT_EQ(repo.blob(entries.at("link").oid), "b");
  EXPECT_EQ(entries.at("file.txt").mode, "120000");
  EXPECT_EQ(repo.blob(entries.at("file.txt").oid), "link");
  EXPECT_EQ(entries.at("sub").oid, trimmed(inner.gitOk({"rev-parse", "HEAD"})));
  // Only the submodule's own dirt is left, and the preview ignores it (once
  // committed: staged work would be taken back and listed).
  repo.commit();
  EXPECT_TRUE(repo.preview().empty());
}

TEST(HunklePreview, MovedFileIsListedAsDeletedAndNew) {
  testRepo repo;
  repo.write("a.txt", "a\nb\n");
  repo.commitAll();
  fs::rename(repo.dir() / "a.txt", repo.dir() / "b.txt");
  const auto items = repo.preview();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].file, "a.txt");
  EXPECT_TRUE(items[0].diff.starts_with("deleted file mode 100644\n")) << items[0].diff;
  EXPECT_EQ(items[1].file, "b.txt");
  EXPECT_TRUE(items[1].newFile);
}

// A path name, the name the preview prints for it, and whether `add` must
// also accept `./name`.
struct nameCase {
  const char* label;
  // The two differ only for a name that is not valid UTF-8, which is printed in git's quoted form
  // with octal escapes: byte 0xff becomes \377 and 0xfe becomes \376.
  std::string name, printed;
};

void PrintTo(const nameCase& c, std::ostream* os) {
  *os << c.label;
}

class PathName : public ::testing::TestWithParam<nameCase> {};

// Passes the printed name straight back to add, then reads the index by the real name. This shows
// that a caller can reuse preview output unchanged, even for names that look like options or
// patterns.
TEST_P(PathName, PrintedNameIsValidJsonAndAccepted) {
  const nameCase& c = GetParam();
  testRepo repo;
  repo.write(c.name, "a\nb\n");
  repo.write("plain.txt", "p\n");
  repo.commitAll();
  repo.write(c.name, "a\nB\n");
  const previewItem item = onlyItem(repo, c.printed);
  addLines(repo, c.printed, item.lines);
  EXPECT_EQ(repo.indexBlob(c.name), "a\nB\n");
  EXPECT_EQ(repo.indexBlob("plain.txt"), "p\n");
}

INSTANTIATE_TEST_SUITE_P(
    Hunkle, PathName,
    ::testing::Values(nameCase{"Space", "with space.txt", "with space.txt"},
                      nameCase{"LeadingDash", "-n.txt", "-n.txt"},
                      nameCase{"DoubleDash", "--lines", "--lines"},
                      nameCase{"Colon", "a:b.txt", "a:b.txt"},
                      nameCase{"GlobCharacters", "*?[a].txt", "*?[a].txt"},
                      nameCase{"NonAscii", "é/ñ.txt", "é/ñ.txt"},
                      nameCase{"Tab", "t\tab.txt", "t\tab.txt"},
                      nameCase{"Quote", "q\"uote.txt", "q\"uote.txt"},
                      nameCase{"Backslash", "back\\slash.txt", "back\\slash.txt"},
                      nameCase{"NotUtf8", "\xff\xfe.txt", "\"\\377\\376.txt\""}),
    [](const auto& param) { return std::string(param.param.label); });

// Both files are changed, and as a pattern a* would match ab too. If the name were expanded, ab
// would be staged as well and its blob would no longer be "1\n".
TEST(HunklePathName, GlobIsNotExpandedAndDotSlashIsAccepted) {
  testRepo repo;
  repo.write("a*", "1\n");
  repo.write("ab", "1\n");
  repo.commitAll();
  repo.write("a*", "2\n");
  repo.write("ab", "2\n");
  const auto items = repo.preview();
  addLines(repo, "./a*", itemsOf(items, "a*").at(0).lines);
  EXPECT_EQ(repo.indexBlob("a*"), "2\n");
  EXPECT_EQ(repo.indexBlob("ab"), "1\n");
}

TEST(HunkleWholeFile, FilteredFileRunsTheCleanFilterOnce) {
  testRepo repo;
  testing::scopedTempDir counterDir;
  // Kept in a separate temporary directory, so the log is never a file of the repository under
  // test.
  const fs::path counter = counterDir.path() / "runs";
  repo.write(".gitattributes", "*.dat filter=upper\n");
  // Each run of the clean filter appends one line to the log and upper-cases the content, so the
  // log counts runs and the blob shows that the filter was applied.
  repo.gitOk(
      {"config", "filter.upper.clean", "echo run >> '" + counter.string() + "'; tr a-z A-Z"});
  repo.gitOk({"config", "filter.upper.smudge", "cat"});
  repo.write("f.dat", "abc\n");
  repo.commitAll();
  repo.write("f.dat", "abd\n");
  const previewItem item = onlyItem(repo, "f.dat");
  EXPECT_TRUE(item.wholeFile);
  // Committing has already run the filter, so the log is cleared here to count just the runs made
  // by the add.
  fs::remove(counter);
  addAnchor(repo, "f.dat", item.anchor);
  EXPECT_EQ(repo.indexBlob("f.dat"), "ABD\n");
  EXPECT_EQ(testing::readFile(counter), "run\n");
}

TEST(HunkleLargeFile, OneChangeInALongFileAndATruncatedHugeHunk) {
  testRepo repo;
  std::string big, huge;
  for (int i = 0; i < 200000; ++i) big += "line " + std::to_string(i) + "\n";
  repo.write("big.txt", big);
  repo.write("huge.txt", "x\n");
  repo.commitAll();
  std::string changed = big;
  changed.replace(changed.find("line 100000\n"), 11, "LINE 100000");
  repo.write("big.txt", changed);
  for (int i = 0; i < 3000; ++i) huge += "added " + std::to_string(i) + "\n";
  repo.write("huge.txt", "x\n" + huge);
  const auto items = repo.preview();
  const previewItem b = itemsOf(items, "big.txt").at(0);
  EXPECT_EQ(b.oldStart, 99998);
  EXPECT_EQ(b.added + b.removed, 2);
  const previewItem h = itemsOf(items, "huge.txt").at(0);
  EXPECT_TRUE(h.truncated);
  EXPECT_LT(h.diff.size(), huge.size());
  // The header and 399 rows shown; the note counts the other 2,602.
  EXPECT_TRUE(h.diff.ends_with("\n\\ 2602 more rows not shown\n"))
      << h.diff.substr(h.diff.size() - 60);
  addLines(repo, "big.txt", b.lines);
  addLines(repo, "huge.txt", h.anchor + ":1-3000");
  EXPECT_EQ(repo.indexBlob("big.txt"), changed);
  EXPECT_EQ(repo.indexBlob("huge.txt"), "x\n" + huge);
}

TEST(HunkleIndexLock, BriefLockIsWaitedForAndLastingLockFails) {
  testRepo repo;
  repo.write("f.txt", "a\n");
  repo.commitAll();
  repo.write("f.txt", "b\n");
  const previewItem item = onlyItem(repo, "f.txt");
  const fs::path lock = repo.dir() / ".git" / "index.lock";
  testing::writeFile(lock, "");
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    fs::remove(lock);
  });
  addLines(repo, "f.txt", item.lines);
  release.join();
  EXPECT_EQ(repo.indexBlob("f.txt"), "b\n");
  repo.commit();
  repo.write("f.txt", "c\n");
  const previewItem next = onlyItem(repo, "f.txt");
  testing::writeFile(lock, "");
  repo.setEnv("HUNKLE_LOCK_TIMEOUT_MS", "200");  // a lasting lock: no need to wait long
  EXPECT_EQ(expectRefused(repo, {"add", "f.txt", "--anchor", next.anchor}),
            "hunkle: the index is locked: " + lock.string() + " exists");
  EXPECT_TRUE(fs::exists(lock));
  fs::remove(lock);
}

TEST(HunkleSubdirectory, ListsBelowTheCurrentDirectoryAndStagesFilesOutsideIt) {
  testRepo repo;
  repo.write("top.txt", "a\n");
  repo.write("sub/x.txt", "a\n");
  repo.commitAll();
  repo.write("top.txt", "b\n");
  repo.write("sub/x.txt", "b\n");
  const auto top = repo.preview();
  addLines(repo, "../top.txt", itemsOf(top, "top.txt").at(0).lines, "sub");
  const auto below = repo.preview("sub");
  ASSERT_EQ(below.size(), 2u);
  EXPECT_EQ(below[0].file, "x.txt");
  EXPECT_EQ(below[1].file, "../top.txt");
  EXPECT_TRUE(below[1].outside);
  addAnchor(repo, "x.txt", below[0].anchor, "sub");
  EXPECT_EQ(repo.indexBlob("top.txt"), "b\n");
  EXPECT_EQ(repo.indexBlob("sub/x.txt"), "b\n");
}

TEST(HunkleForeignState, UnmergedPathsAreRefused) {
  testRepo repo;
  repo.write("f.txt", "base\n");
  repo.commitAll();
  // Both branches rewrite the same single line, which makes the merge below conflict. Going back
  // relies on the repository's first branch being called main.
  repo.gitOk({"checkout", "-q", "-b", "side"});
  repo.write("f.txt", "side\n");
  repo.commitAll();
  repo.gitOk({"checkout", "-q", "main"});
  repo.write("f.txt", "main\n");
  repo.commitAll();
  // Uses git() and checks for a non-zero exit, because this command is meant to fail.
  EXPECT_NE(repo.git({"merge", "-q", "side"}).exitCode, 0);
  // The index has unmerged paths here too, so this also fixes which message wins: the merge in
  // progress is reported first.
  EXPECT_EQ(expectRefused(repo, {"preview", "--all", "--json"}),
            "hunkle: a merge is in progress; commit it or run git merge --abort first");
  // Conflicts with no operation waiting, as a conflicted `git stash pop` leaves.
  fs::remove(repo.dir() / ".git" / "MERGE_HEAD");
  EXPECT_EQ(expectRefused(repo, {"preview", "--all", "--json"}), "hunkle: unmerged paths present");
  EXPECT_EQ(expectRefused(repo, {"add", "f.txt", "--lines", "0:+1"}),
            "hunkle: cannot stage f.txt: the path is unmerged");
}

// An item from an earlier preview must be refused once either side of its diff has moved: first
// the index entry, then the file on disk.
TEST(HunkleForeignState, IndexChangedOutsideAndWorktreeChangedAfterPreview) {
  testRepo repo;
  repo.write("f.txt", "a\nb\nc\n");
  repo.commitAll();
  repo.write("f.txt", "a\nB\nc\n");
  const previewItem item = onlyItem(repo, "f.txt");
  const std::string other = trimmed(repo.gitOk({"hash-object", "-w", "--stdin"}, "foreign\n"));
  // Points the entry at another blob without touching the worktree, as a different tool might do
  // between preview and add.
  repo.gitOk({"update-index", "--cacheinfo", "100644," + other + ",f.txt"});
  EXPECT_EQ(expectRefused(repo, {"add", "f.txt", "--lines", item.lines}),
            "hunkle: cannot stage f.txt: its staged content changed since the changes were "
            "listed; run git carve again");
  // Puts the index back to HEAD, so that the second refusal can come only from the changed file.
  repo.gitOk({"reset", "-q"});
  repo.write("f.txt", "a\nX\nc\n");  // a hook rewrote the file after the preview
  EXPECT_EQ(expectRefused(repo, {"add", "f.txt", "--anchor", item.anchor}),
            "hunkle: cannot stage f.txt: the file changed since its changes were listed; run "
            "git carve again");
}

TEST(HunklePreview, UnlistedChangesAndUnbornHead) {
  testRepo repo;
  repo.write("touched.txt", "t\n");
  repo.write("assumed.txt", "a\n");
  repo.write("skipped.txt", "s\n");
  repo.gitOk({"add", "-A"});  // no commit: HEAD is unborn
  repo.gitOk({"update-index", "--assume-unchanged", "assumed.txt"});
  repo.gitOk({"update-index", "--skip-worktree", "skipped.txt"});
  repo.write("assumed.txt", "A\n");
  repo.write("skipped.txt", "S\n");
  testing::shell(repo.dir(), "touch -d '2001-01-01' touched.txt");
  // All staged: touched.txt is listed as the new file it is once taken back
  // (HEAD being unborn); the entries git does not compare stay, listed as
  // staged and named on stderr.
  const runResult clean = repo.hunkle({"preview", "--all", "--json"});
  EXPECT_EQ(clean.exitCode, 0);
  const auto listed = parsePreview(clean.out);
  ASSERT_TRUE(listed.has_value()) << clean.out;
  ASSERT_EQ(listed->size(), 3u);
  EXPECT_EQ((*listed)[0].file, "assumed.txt");
  EXPECT_EQ((*listed)[1].file, "skipped.txt");
  EXPECT_EQ((*listed)[2].file, "touched.txt");
  EXPECT_TRUE((*listed)[0].staged && (*listed)[1].staged);
  EXPECT_TRUE((*listed)[2].newFile && (*listed)[2].wasStaged);
  EXPECT_EQ(clean.err,
            "hunkle: 2 staged changes stay staged and go into the first commit: "
            "assumed.txt (assume-unchanged), skipped.txt (skip-worktree)\n");
  EXPECT_EQ(repo.gitOk({"ls-files"}), "assumed.txt\nskipped.txt\ntouched.txt\n");
  repo.write("touched.txt", "T\n");
  const auto items = unstagedOf(repo.preview(), "touched.txt");
  ASSERT_EQ(items.size(), 1u);
  const previewItem item = items[0];
  addLines(repo, "touched.txt", item.lines);
  EXPECT_EQ(repo.indexBlob("touched.txt"), "T\n");
}

// One anchor may name several objects of a file ("17-19", "17,19"); each is
// staged whole. A name of another file, or one the preview did not give,
// stages none of them.
TEST(HunkleAnchor, OneAnchorNamesSeveralObjectsOfAFile) {
  testRepo repo;
  const std::string f = countedLines(40);
  repo.write("f.txt", f);
  repo.write("g.txt", "g\n");
  repo.commitAll();
  std::string changed = f;
  for (const char* line : {"3\n", "20\n", "37\n"}) changed = replacedOnce(changed, line, "x");
  repo.write("f.txt", changed);
  repo.write("g.txt", "G\n");
  const auto items = repo.preview();
  const auto hunks = itemsOf(items, "f.txt");
  ASSERT_EQ(hunks.size(), 3u);
  const std::string all = hunks[0].anchor + "-" + hunks[2].anchor;
  EXPECT_EQ(hunks[0].note, "this file has changes " + all +
                               ", which may go into different commits; those of one commit take "
                               "one entry: anchor \"" +
                               all + "\" (all) or \"" + hunks[0].anchor + "," + hunks[2].anchor +
                               "\" (some), lines empty; a change taken only in part takes an "
                               "entry of its own, its rows in lines");
  const std::string other = itemsOf(items, "g.txt").at(0).anchor;
  EXPECT_EQ(
      expectRefused(repo, {"add", "f.txt", "--anchor", hunks[0].anchor + "," + other}),
      "hunkle: cannot stage f.txt: hunk " + other + " is a change of g.txt, not of this file");
  EXPECT_EQ(expectRefused(repo, {"add", "f.txt", "--anchor", hunks[0].anchor + ",999"}),
            "hunkle: cannot stage f.txt: hunk 999 is not among the changes listed last; run git "
            "carve again");
  // A range of one name, or a name twice, is that one object.
  for (const std::string& one :
       {hunks[0].anchor + "-" + hunks[0].anchor, hunks[0].anchor + "," + hunks[0].anchor}) {
    addAnchor(repo, "f.txt", one);
    EXPECT_EQ(repo.indexBlob("f.txt"), replacedOnce(f, "3\n", "x")) << one;
  }
  addAnchor(repo, "f.txt", hunks[0].anchor + "," + hunks[2].anchor);
  std::string firstAndLast = f;
  for (const char* line : {"3\n", "37\n"}) firstAndLast = replacedOnce(firstAndLast, line, "x");
  EXPECT_EQ(repo.indexBlob("f.txt"), firstAndLast);
  addAnchor(repo, "f.txt", hunks[0].anchor + "-" + hunks[2].anchor);
  EXPECT_EQ(repo.indexBlob("f.txt"), changed);
}

// One selection may take rows of several objects of a file, as a model
// writes the rows of one commit in one change ("4:1,6:2-3"), and may name an
// object again ("4:1,6:2,4:3").
TEST(HunkleLines, OneSelectionTakesRowsOfSeveralObjectsOfAFile) {
  testRepo repo;
  const std::string f = countedLines(40);
  repo.write("f.txt", f);
  repo.commitAll();
  std::string changed = f;
  // Three hunks, each replacing one line: rows 1 (old) and 2 (new) each.
  for (const char* line : {"3\n", "20\n", "37\n"}) changed = replacedOnce(changed, line, "x\n");
  repo.write("f.txt", changed);
  const auto hunks = itemsOf(repo.preview(), "f.txt");
  ASSERT_EQ(hunks.size(), 3u);
  const std::string a = hunks[0].anchor, b = hunks[1].anchor, c = hunks[2].anchor;
  // Hunk a whole, and of hunk c only the removal of "37".
  addLines(repo, "f.txt", a + ":1," + c + ":-1," + a + ":2");
  std::string expected = f;
  expected = replacedOnce(expected, "3\n", "x\n");
  expected.erase(expected.find("37\n"), 3);
  EXPECT_EQ(repo.indexBlob("f.txt"), expected);
  EXPECT_EQ(expectRefused(repo, {"add", "f.txt", "--lines", "1-2," + b + ":1"}),
            "hunkle: invalid line selection \"1-2," + b + ":1\"");
}

// An add of several objects stages all of them or none: when a later one
// cannot be staged (its lines changed since the listing), the file's entry
// is left as it was before the add, by anchor and by lines alike.
TEST(HunkleAnchor, ASeveralObjectAddThatFailsStagesNoneOfThem) {
  for (const bool byLines : {false, true}) {
    SCOPED_TRACE(byLines ? "lines" : "anchor");
    testRepo repo;
    const std::string f = countedLines(40);
    repo.write("f.txt", f);
    repo.commitAll();
    std::string changed = f;
    for (const char* line : {"3\n", "37\n"}) changed = replacedOnce(changed, line, "x\n");
    repo.write("f.txt", changed);
    const auto hunks = itemsOf(repo.preview(), "f.txt");
    ASSERT_EQ(hunks.size(), 2u);
    // The second hunk's lines change after the listing; the first's do not.
    std::string later = changed;
    later = replacedOnce(later, "38\n", "y\n");
    repo.write("f.txt", later);
    const std::optional<std::string> before = repo.indexBlob("f.txt");
    const std::string value = byLines ? hunks[0].anchor + ":1-2," + hunks[1].anchor + ":1-2"
                                      : hunks[0].anchor + "," + hunks[1].anchor;
    const runResult r = repo.hunkle({"add", "f.txt", byLines ? "--lines" : "--anchor", value});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.err.find("cannot stage f.txt"), std::string::npos) << r.err;
    EXPECT_EQ(repo.indexBlob("f.txt"), before);
    EXPECT_EQ(repo.gitOk({"diff", "--cached", "--name-only"}), "");
  }
}

// A long selection of a file whose text the index already holds (unchanged,
// or only its mode changed) names no changed line and stages nothing: the
// text is no change to select from.
TEST(HunkleLines, LongLinesOfAnUnchangedTextAreRefused) {
  for (const bool modeChanged : {false, true}) {
    SCOPED_TRACE(modeChanged ? "mode changed" : "unchanged");
    testRepo repo;
    repo.write("f.txt", "a\nb\nc\n");
    repo.commitAll();
    if (modeChanged)
      fs::permissions(repo.dir() / "f.txt", fs::perms::owner_exec, fs::perm_options::add);
    const std::string oid = repo.index().at("f.txt").oid;
    for (const auto& [rows, named] : std::vector<std::pair<std::string, std::string>>{
             {"+1", "+1"}, {"-2", "-2"}, {"1-3", "+1-3"}}) {
      EXPECT_EQ(expectRefused(repo, {"add", "f.txt", "--lines", oid + ":" + rows}),
                "hunkle: cannot stage f.txt: " + named + " names no changed line")
          << rows;
      EXPECT_EQ(repo.indexBlob("f.txt"), "a\nb\nc\n") << rows;
    }
  }
}

}  // namespace
}  // namespace carve::hunkletest
