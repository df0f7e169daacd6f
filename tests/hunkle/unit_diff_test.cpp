// Reading git's hunks, naming a hunk by its changes, and grouping change
// blocks into hunks exactly as git does.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "hunkle/git/diff_files.h"
#include "hunkle/git/unified_diff.h"
#include "support/test_support.h"

namespace carve::hunkle {
namespace {

TEST(parseHunksTest, readsRowsMarkersAndBlankContext) {
  // The header's three old and three new rows are met by two context rows plus one row on each
  // side. The wholly empty line has no leading space, yet it counts as a context row with empty
  // text, so it becomes rows[1].
  auto hunks = parseHunks(
      "diff --git a/f b/f\nindex 1..2 100644\n--- a/f\n+++ b/f\n"
      "@@ -1,3 +1,3 @@ int main(void)\n a\n\n-b\r\n+c\n\\ No newline at end of file\n");
  ASSERT_OK(hunks);
  ASSERT_EQ(hunks->size(), 1u);
  const diffHunk& h = hunks->front();
  EXPECT_EQ(h.function, "int main(void)");
  ASSERT_EQ(h.rows.size(), 4u);
  EXPECT_EQ(h.rows[1].tag, ' ');
  EXPECT_EQ(h.rows[1].text, "");
  // Only the line feed ends a row. The carriage return belongs to the file's line and stays in the
  // text.
  EXPECT_EQ(h.rows[2].text, "b\r");
  EXPECT_FALSE(h.rows[2].noNewline);
  // The marker line is no row of its own. It sets noNewline on the row just before it, here "+c",
  // and leaves "-b" alone, which is why rowBytes gives "c" with no line feed.
  EXPECT_TRUE(h.rows[3].noNewline);
  EXPECT_EQ(rowBytes(h.rows[3]), "c");
}

TEST(parseHunksTest, refusesCountsThatDoNotAddUp) {
  // One context row fills one of the two rows promised on each side, and the input then ends. In
  // the next case a missing count means 1, so "+b" completes the hunk and "+c" is the line
  // reported.
  EXPECT_ERROR(parseHunks("@@ -1,2 +1,2 @@\n a\n"), "malformed diff output: short hunk");
  EXPECT_ERROR(parseHunks("@@ -1 +1 @@\n-a\n+b\n+c\n"), "malformed diff output: +c");
  EXPECT_ERROR(parseHunks("@@ -x +1 @@\n"), "malformed diff output: @@ -x +1 @@");
}

TEST(changeHashTest, coversChangedBytesOnly) {
  auto a = parseHunks("@@ -1,2 +1,2 @@\n ctx\n-a\n+b\n");
  auto b = parseHunks("@@ -7,2 +9,2 @@ other\n other ctx\n-a\n+b\n");
  auto c = parseHunks("@@ -1,2 +1,2 @@\n ctx\n-a\n+b\n\\ No newline at end of file\n");
  ASSERT_OK(a);
  ASSERT_OK(b);
  ASSERT_OK(c);
  // The position, the function text and the context all differ, but the removed and added rows are
  // the same, so the hash must be too. In c only the missing final newline differs, and that alone
  // must change it.
  EXPECT_EQ(changeHash(a->front().rows), changeHash(b->front().rows));
  EXPECT_NE(changeHash(a->front().rows), changeHash(c->front().rows));
  // Eight characters is also the hash length that parseAnchor reads in a hunk anchor.
  EXPECT_EQ(changeHash(a->front().rows).size(), 8u);
}

TEST(makeFileDiffTest, findsBlocksAndChecksTheTexts) {
  auto hunks = parseHunks("@@ -1,3 +1,4 @@\n a\n-b\n+B\n+C\n c\n");
  ASSERT_OK(hunks);
  auto d = makeFileDiff("a\nb\nc\nd\n", "a\nB\nC\nc\nd\n", *hunks);
  ASSERT_OK(d);
  ASSERT_EQ(d->blocks.size(), 1u);
  // Block starts count from 0: "b" is the second old line, so oldStart is 1. The line "d" lies
  // after the hunk and still belongs in both texts.
  EXPECT_EQ(d->blocks[0].oldStart, 1u);
  EXPECT_EQ(d->blocks[0].oldCount, 1u);
  EXPECT_EQ(d->blocks[0].newCount, 2u);
  EXPECT_ERROR(makeFileDiff("a\nx\nc\nd\n", "a\nB\nC\nc\nd\n", *hunks),
               "malformed diff output: old line does not match the file");
}

TEST(parseDiffFilesTest, findsSectionsByPathNotByPosition) {
  using namespace std::string_literals;
  // The s suffix keeps the NUL bytes inside the string, since a plain literal converted to
  // std::string would end at the first one. The lone NUL after the entries divides them from the
  // patch text.
  const std::string out =
      ":100644 100644 aaaa 0000 M\0stat only\0"
      ":100644 120000 bbbb 0000 T\0t\0"
      "::100644 100644 100644 c d e MM\0u\0"
      ":100644 100644 ffff 0000 M\0t\tq\"b\0"
      "\0"
      "diff --git a/t b/t\ndeleted file mode 100644\nindex bbbb..0000\n"
      "diff --git a/t b/t\nnew file mode 120000\nindex 0000..1234\n@@ -0,0 +1 @@\n+x\n"
      "diff --cc u\nindex c,d..e\n"
      "diff --git \"a/t\\tq\\\"b\" \"b/t\\tq\\\"b\"\nindex ffff..9999 100644\n"
      "Binary files a/x and b/x differ\n"s;
  auto parsed = parseDiffFiles(out);
  ASSERT_OK(parsed);
  ASSERT_EQ(parsed->entries.size(), 4u);
  EXPECT_EQ(parsed->entries[0].path, "stat only");
  EXPECT_EQ(parsed->entries[1].status, 'T');
  EXPECT_EQ(parsed->entries[1].newMode, "120000");
  // The entry with two colons is a combined one, and its status "MM" is read as 'U'.
  EXPECT_EQ(parsed->entries[2].status, 'U');
  EXPECT_EQ(parsed->entries[2].path, "u");
  // This entry has no patch section, so pairing by position would hand it the first section of
  // "t".
  EXPECT_EQ(parsed->sections.count("stat only"), 0u);
  // A type change is one entry but two sections, a deletion and then a creation. The last one
  // therefore carries the new object id.
  ASSERT_EQ(parsed->sections.at("t").size(), 2u);
  EXPECT_EQ(newOidOf(parsed->sections.at("t").back()), "1234");
  EXPECT_EQ(parsed->sections.count("u"), 0u);
  // The section header quotes this path while the entry holds it raw, so the header's name must be
  // unquoted before the two can match.
  ASSERT_EQ(parsed->sections.count("t\tq\"b"), 1u);
  EXPECT_TRUE(isBinarySection(parsed->sections.at("t\tq\"b").front()));
  EXPECT_FALSE(isBinarySection(parsed->sections.at("t").back()));
  EXPECT_ERROR(parseDiffFiles(":100644 100644 aaaa\0x\0"), "malformed diff-files output");
}

// Random pairs of texts diffed by git with three lines of context and with
// the whole file as context: grouping the blocks of the second gives the
// hunks of the first.
TEST(groupHunksTest, agreesWithGit) {
  testing::scopedTempDir dir;
  // The seed is fixed, so a failing round comes up again on the next run.
  std::mt19937 rng(11);
  for (int round = 0; round < 40; ++round) {
    auto text = [&] {
      std::string s;
      size_t len = rng() % 40;
      for (size_t i = 0; i < len; ++i)
        s += std::string(1, static_cast<char>('a' + rng() % 6)) + "\n";
      if (!s.empty() && rng() % 3 == 0) s.pop_back();
      return s;
    };
    std::string a = text(), b = text();
    testing::writeFile(dir.path() / "a", a);
    testing::writeFile(dir.path() / "b", b);
    auto diff = [&](const char* context) {
      // With --no-index git exits with 1 when the files differ, so the trailing true makes the
      // command end with 0. Setting the inter-hunk context to 0 keeps a user's configuration from
      // merging hunks.
      return testing::shell(dir.path(), std::string("git -c core.quotePath=false diff --no-index "
                                                    "--no-color --inter-hunk-context=0 ") +
                                            context + " a b; true");
    };
    std::string git3 = diff("-U3"), full = diff("-U1000000000");
    auto expected = parseHunks(git3);
    auto whole = parseHunks(full);
    ASSERT_OK(expected);
    ASSERT_OK(whole);
    auto d = makeFileDiff(a, b, *whole);
    ASSERT_OK(d);
    auto got = groupHunks(*d, 3);
    // The loop below indexes both lists together, so unequal sizes must stop the test here.
    ASSERT_EQ(got.size(), expected->size()) << git3;
    for (size_t i = 0; i < got.size(); ++i) {
      const diffHunk &g = got[i], &e = (*expected)[i];
      EXPECT_EQ(g.oldStart, e.oldStart) << git3;
      EXPECT_EQ(g.oldCount, e.oldCount) << git3;
      EXPECT_EQ(g.newStart, e.newStart) << git3;
      EXPECT_EQ(g.newCount, e.newCount) << git3;
      ASSERT_EQ(g.rows.size(), e.rows.size()) << git3;
      for (size_t r = 0; r < g.rows.size(); ++r) {
        EXPECT_EQ(g.rows[r].tag, e.rows[r].tag);
        EXPECT_EQ(g.rows[r].text, e.rows[r].text);
        EXPECT_EQ(g.rows[r].noNewline, e.rows[r].noNewline);
      }
    }
  }
}

}  // namespace
}  // namespace carve::hunkle
