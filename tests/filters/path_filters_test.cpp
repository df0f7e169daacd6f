/*
 * Pins how path filters are read and applied, working on the text of a path alone, so no row needs
 * a file on disk. A filter is trimmed, then cleaned, and becomes a record of its raw text, its
 * cleaned form and whether it is a directory prefix. Matching normalises the candidate path in the
 * same way and then compares it with the records. The hunk and path lists are cut down by that
 * same match, so a change to cleaning or parsing can show up as failures in the later tests too.
 */
#include "filters/path_filters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/repo_path.h"

namespace carve {
namespace {

// A ".." removes the name before it. With no name left it stays in a relative path and vanishes at
// the root. So "a/../../b" loses "a" to the first "..", keeps the second and gives "../b", while
// "/a/b/../../.." ends at "/". A path that cancels out entirely becomes ".", not an empty string.
TEST(CleanPath, CleansLexically) {
  struct row {
    std::string in, want;
  };
  const row rows[] = {
      {"a//b/./c/", "a/b/c"},
      {"a/b/../c", "a/c"},
      {"a/../..", ".."},
      {"../../a", "../../a"},
      {"/../a", "/a"},
      {"//", "/"},
      {"./", "."},
      {"a/..", "."},
      {"", "."},
      {".", "."},
      {"..", ".."},
      {"/", "/"},
      {"/..", "/"},
      {"/../..", "/"},
      {"/a/b/../../..", "/"},
      {"a/b/../../..", ".."},
      {"../a/..", ".."},
      {"../../a/../..", "../../.."},
      {"a/../../b", "../b"},
      {"//a//b//", "/a/b"},
      {"./a/./b/.", "a/b"},
      {"...", "..."},
      {".a/..b/b..", ".a/..b/b.."},
      {" a /b ", " a /b "},  // cleaning alone does not trim
      {"a/ /..", "a"},
  };
  for (const row& r : rows) EXPECT_EQ(text::cleanPath(r.in), r.want) << '"' << r.in << '"';
}

TEST(NormalizeRepoPath, TrimsThenCleans) {
  EXPECT_EQ(normalizeRepoPath(" ./src//a \t"), "src/a");
  EXPECT_EQ(normalizeRepoPath("\u00a0src/../x\u3000"), "x");
  EXPECT_EQ(normalizeRepoPath(" \n "), ".");
  EXPECT_EQ(normalizeRepoPath("a b/ c"), "a b/ c");
  EXPECT_EQ(normalizeRepoPath("a/\u00a0"), "a");
}

// Blank entries yield no record, but duplicates are kept. The raw text is trimmed yet not cleaned,
// because the trailing slash that marks a directory prefix is lost in cleaning: "./src//" has the
// cleaned form "src" and is still a prefix. A filter that cleans to "." is a prefix without any
// slash, as "a/.." shows.
TEST(ParsePathFilters, TrimsSkipsBlanksAndKeepsOrder) {
  EXPECT_TRUE(parsePathFilters({"", "  ", "\t\u3000\n"}).empty());
  const std::vector<pathFilter> got =
      parsePathFilters({" src/ ", "", "./src//", ".", "a/..", "x/*.go", "x/*.go", "/"});
  struct want {
    std::string raw, cleaned;
    bool isDirPrefix;
  };
  const want wants[] = {
      {"src/", "src", true}, {"./src//", "src", true},    {".", ".", true},
      {"a/..", ".", true},   {"x/*.go", "x/*.go", false}, {"x/*.go", "x/*.go", false},
      {"/", "/", true},
  };
  // The loop indexes both lists by the size of the parsed one, so a difference in length must stop
  // the test here.
  ASSERT_EQ(got.size(), std::size(wants));
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].raw, wants[i].raw) << i;
    EXPECT_EQ(got[i].cleaned, wants[i].cleaned) << i;
    EXPECT_EQ(got[i].isDirPrefix, wants[i].isDirPrefix) << i;
  }
}

TEST(MatchesAnyFilter, SelectsPathsAsDocumented) {
  struct row {
    std::vector<std::string> filters;
    std::string path;
    bool want;
  };
  // A filter without wildcards covers the path itself and what lies below it, cut at a slash, so
  // "src" takes "src/a" but not "srcx". A single "*" stays within one directory, while "**" may
  // also stand for no directory at all. A list with nothing but blanks counts as no filter and
  // lets every path through.
  const row rows[] = {
      {{}, "anything", true},
      {{" ", ""}, "anything", true},
      {{"."}, "a/b", true},
      {{"."}, ".", true},
      {{"./"}, "a", true},
      {{"a/.."}, "x/y", true},
      {{"src"}, "src", true},
      {{"src"}, "src/a", true},
      {{"src"}, "src/x/y", true},
      {{"src"}, "srcx", false},
      {{"src"}, "src2/a", false},
      {{"src/"}, "src/a", true},
      {{"src/"}, "src", true},
      {{"src/"}, "srcx", false},
      {{"./src//"}, "src/x/y", true},
      {{"./src//"}, "src2/a", false},
      {{"src/*.go"}, "src/a.go", true},
      {{"src/*.go"}, "src/x/a.go", false},
      {{"src/**/*.go"}, "src/a.go", true},
      {{"src/**/*.go"}, "src/x/a.go", true},
      // A directory prefix is never a pattern: src/*/ is the directory src/*.
      {{"src/*/"}, "src/*", true},
      {{"src/*/"}, "src/*/a", true},
      {{"src/*/"}, "src/a", false},
      {{"src/*/"}, "src/a/b", false},
      // The pattern keeps its leading dot; the literal tests use the normal form.
      {{"./src/*.go"}, "src/a.go", false},
      {{"./src/*.go"}, "src/*.go", true},
      {{"./src/*.go"}, "src/*.go/x", true},
      // A malformed pattern still works as a literal path.
      {{"src/[a"}, "src/[a", true},
      {{"src/[a"}, "src/[a/b", true},
      {{"src/[a"}, "src/a", false},
      {{"src/[a"}, "src/[ab", false},
      // Paths are normalised first.
      {{"src/a"}, " ./src//a\t", true},
      {{"src"}, "src/../x", false},
      {{"x"}, "src/../x", true},
      {{"/"}, "/", true},
      {{"/"}, "/a", false},
      {{"/"}, "a", false},
      {{"/"}, ".", false},
      // Any filter of the list may match; comparisons are case-sensitive.
      {{"docs", "src"}, "src/a", true},
      {{"docs", "src"}, "Src/a", false},
      {{"*.md"}, "README.md", true},
      {{"*.md"}, "docs/a.md", false},
      {{"src/?"}, "src/?", true},
  };
  for (const row& r : rows) {
    std::string names;
    for (const std::string& f : r.filters) names += "[" + f + "]";
    EXPECT_EQ(matchesAnyFilter(r.path, parsePathFilters(r.filters)), r.want)
        << names << " vs [" << r.path << "]";
  }
}

previewHunk hunkOf(std::string file, std::string anchor, std::string_view raw) {
  previewHunk h;
  h.File = std::move(file);
  h.Anchor = std::move(anchor);
  h.Raw = raw;
  return h;
}

TEST(FilterPreviewHunks, KeepsEachHunkWithItsOwnRawText) {
  // The views collected below point into these strings, so the array has to outlive them and the
  // filtered result.
  const std::string raws[] = {R"({"file":"a/x"})", R"({"file":"src/y"})", R"({"file":"b"})",
                              R"({"file":"./src/z"})"};
  std::vector<previewHunk> hunks;
  std::vector<std::string_view> rawHunks;
  const char* files[] = {"a/x", "src/y", "b", "./src/z"};
  for (std::size_t i = 0; i < std::size(files); ++i) {
    std::string anchor = "@";
    anchor += std::to_string(i);
    hunks.push_back(hunkOf(files[i], anchor, raws[i]));
    rawHunks.push_back(raws[i]);
  }
  const filteredHunks got = filterPreviewHunks(hunks, rawHunks, parsePathFilters({"src"}));
  ASSERT_EQ(got.hunks.size(), 2u);
  ASSERT_EQ(got.rawHunks.size(), 2u);
  EXPECT_EQ(got.hunks[0].File, "src/y");
  EXPECT_EQ(got.hunks[0].Anchor, "@1");
  EXPECT_EQ(got.rawHunks[0], raws[1]);
  EXPECT_EQ(got.hunks[1].File, "./src/z");  // the record is kept as listed
  EXPECT_EQ(got.rawHunks[1], raws[3]);
  EXPECT_EQ(got.rawHunks[1].data(), raws[3].data());  // still the caller's text

  // A filter that matches nothing empties the list, while having no filters keeps all four
  // entries.
  EXPECT_TRUE(filterPreviewHunks(hunks, rawHunks, parsePathFilters({"nothing"})).hunks.empty());
  EXPECT_EQ(filterPreviewHunks(hunks, rawHunks, {}).rawHunks.size(), 4u);
}

// Entry i of one list belongs to entry i of the other. The third hunk matches the filter but has
// no partner at index 2, so it is left out, and both results keep the same length.
TEST(FilterPreviewHunks, DropsAHunkThatHasNoRawText) {
  std::vector<previewHunk> hunks = {hunkOf("a", "", "1"), hunkOf("a", "", "2"),
                                    hunkOf("a", "", "3")};
  const std::vector<std::string_view> rawHunks = {"1", "2"};
  const filteredHunks got = filterPreviewHunks(hunks, rawHunks, parsePathFilters({"a"}));
  ASSERT_EQ(got.hunks.size(), 2u);
  ASSERT_EQ(got.rawHunks.size(), 2u);
  EXPECT_EQ(got.rawHunks[1], "2");
}

// Normalising serves the comparison only: " ./src//a " matches as "src/a" but is returned with its
// spaces and double slash.
TEST(FilterPaths, ReturnsMatchingPathsUnchanged) {
  const std::vector<std::string> paths = {" ./src//a ", "docs/b", "src", "srcx/c", "./src/d/e"};
  EXPECT_EQ(filterPaths(paths, parsePathFilters({"src/"})),
            (std::vector<std::string>{" ./src//a ", "src", "./src/d/e"}));
  EXPECT_EQ(filterPaths(paths, parsePathFilters({"**/b", "srcx"})),
            (std::vector<std::string>{"docs/b", "srcx/c"}));
  EXPECT_TRUE(filterPaths({}, parsePathFilters({"src"})).empty());
}

}  // namespace
}  // namespace carve
