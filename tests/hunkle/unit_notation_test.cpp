// The LINES and anchor notation, and path names as hunkle prints and reads them.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "hunkle/git/paths.h"
#include "hunkle/staging/notation.h"
#include "hunkle/state/kept_preview.h"
#include "support/test_support.h"

namespace carve::hunkle {
namespace {

std::string describe(const lineSpec& s) {
  // A missing base prints nothing, while the base "0" still prints as "0:", so the expected texts
  // can tell the two apart.
  std::string out = s.base ? *s.base + ":" : "";
  for (const lineItem& it : s.items) {
    out += it.old ? '-' : '+';
    out += std::to_string(it.first) + ".." + std::to_string(it.last) + ";";
  }
  return out;
}

TEST(parseLineSpecTest, readsItemsAndBase) {
  struct row {
    const char* text;
    const char* expected;
  };
  // A number without a sign means a new line, so "3" reads as "+3..3;", and a single number is a
  // range that ends where it starts. The base comes back in lower case.
  for (const row& r : std::vector<row>{
           {"3", "+3..3;"},
           {"+3-5", "+3..5;"},
           {"-39-40,+41-42", "-39..40;+41..42;"},
           {"9C1E2A7B3D4F:-1, +2", "9c1e2a7b3d4f:-1..1;+2..2;"},
           {"0:+1-2", "0:+1..2;"},
           {" 1 - 2 ", "+1..2;"},
       }) {
    auto s = parseLineSpec(r.text);
    ASSERT_OK(s) << r.text;
    EXPECT_EQ(describe(*s), r.expected) << r.text;
  }
}

TEST(parseLineSpecTest, refusesMalformedValues) {
  for (const char* text :
       {"", "5-3", "0", "+0", "x", "1,,2", "1,", "abc:1", "123456:1", "1-2-3", "--1", "+-1", "1:2",
        "9c1e2a7b3d4f:", "18446744073709551616", "1 2", "9c1e2a7b3d4f:+1 0"}) {
    EXPECT_ERROR(parseLineSpec(text), std::string("invalid line selection \"") + text + "\"");
  }
}

TEST(parseAnchorTest, readsEveryForm) {
  // Upper-case hex digits are accepted in both the base and the hash, and both come back in lower
  // case.
  auto hunk = parseAnchor("9C1E2A7B3D4F:40,4:5D41AB2C");
  ASSERT_OK(hunk);
  EXPECT_EQ(hunk->type, anchorSpec::kind::hunk);
  EXPECT_EQ(hunk->base, "9c1e2a7b3d4f");
  EXPECT_EQ(hunk->newStart, 40u);
  EXPECT_EQ(hunk->newCount, 4u);
  EXPECT_EQ(hunk->hash, "5d41ab2c");
  // Unlike a line number in a selection, the start of a hunk may be 0: git writes 0,0 for the new
  // side when no new lines are left.
  auto deletion = parseAnchor("9c1e2a7b3d4f:0,0:5d41ab2c");
  ASSERT_OK(deletion);
  EXPECT_EQ(deletion->newStart, 0u);
  auto mode = parseAnchor("9c1e2a7b3d4f:mode:100755");
  ASSERT_OK(mode);
  EXPECT_EQ(mode->type, anchorSpec::kind::mode);
  EXPECT_EQ(mode->mode, "100755");
  auto removal = parseAnchor("9c1e2a7b3d4f:delete");
  ASSERT_OK(removal);
  EXPECT_EQ(removal->type, anchorSpec::kind::remove);
  auto whole = parseAnchor("0:whole:e69de29b");
  ASSERT_OK(whole);
  EXPECT_EQ(whole->type, anchorSpec::kind::whole);
  EXPECT_EQ(whole->oid, "e69de29b");
}

TEST(parseAnchorTest, refusesMalformedAnchors) {
  // A hash one digit short is refused, as are a hunk position without its count, an empty object
  // id after "whole:" and anything following "delete". The mode 120000 is refused although 100755
  // is accepted.
  for (const char* text :
       {"", "9c1e2a7b3d4f", "9c1e2a7b3d4f:40,4", "9c1e2a7b3d4f:40:5d41ab2c",
        "9c1e2a7b3d4f:40,4:5d41ab2", "xyz:40,4:5d41ab2c", "9c1e2a7b3d4f:mode:120000",
        "9c1e2a7b3d4f:whole:", "9c1e2a7b3d4f:-1,4:5d41ab2c", "9c1e2a7b3d4f:delete:x"}) {
    EXPECT_ERROR(parseAnchor(text), std::string("invalid anchor \"") + text + "\"");
  }
}

TEST(parseShortTest, readsNamesAndRowsAsAModelWritesThem) {
  struct row {
    const char* text;
    bool lines;
    std::size_t name;
    const char* rows;
  };
  // Rows keep the order and the repeats they were written with, so "5,1-3,2,2" stays four items. A
  // name may be repeated before later rows if it is the same number, and "04" counts as 4.
  for (const row& r : std::vector<row>{
           {"17", false, 17, ""},
           {" 17 ", false, 17, ""},
           {"17:1-20", true, 17, "1..20;"},
           {" 17 : 1-2 , 4 ", true, 17, "1..2;4..4;"},
           {"999999:3", true, 999999, "3..3;"},
           {"4:-1,+3", true, 4, "-1..1;+3..3;"},
           {"4:+2-5,-1", true, 4, "+2..5;-1..1;"},
           {"4:5,1-3,2,2", true, 4, "5..5;1..3;2..2;2..2;"},
           {"4:\t- 1 ,\n+ 3 - 4", true, 4, "-1..1;+3..4;"},
           {"4:1,4:-3,04:2", true, 4, "1..1;-3..3;2..2;"},
       }) {
    EXPECT_TRUE(isShortForm(r.text)) << r.text;
    // The second argument says which form is wanted: true for a selection, which must name rows,
    // false for an anchor, which must not.
    auto s = parseShort(r.text, r.lines);
    ASSERT_OK(s) << r.text;
    EXPECT_EQ(s->name, r.name) << r.text;
    std::string rows;
    for (const lineItem& it : s->rows)
      rows.append(it.sign ? std::string(1, it.sign) : "")
          .append(std::to_string(it.first))
          .append("..")
          .append(std::to_string(it.last))
          .append(";");
    EXPECT_EQ(rows, r.rows) << r.text;
  }
}

TEST(parseShortTest, tellsShortFromLongAndRefusesWhatCouldBeMisread) {
  // Long forms: a BASE of seven or more hex digits, "0", or no name at all.
  for (const char* text : {"0", "0:+1", "1234567:+1", "9c1e2a7b3d4f:-1", "+3", "", "x:1"})
    EXPECT_FALSE(isShortForm(text)) << text;
  // Rows without a name ("1,3") read as names: an anchor of two objects, no
  // selection.
  EXPECT_TRUE(isShortForm("1,3"));
  EXPECT_ERROR(parseShort("1,3", true), "invalid line selection \"1,3\"");
  // A selection names its rows: a name alone is refused, as are malformed rows.
  for (const char* text :
       {"17",       "17:",   "17:0",   "17:3-2",   "17:1,,2",   "17:a",    "17:1:2",
        "17:1,",    "17:,1", "17:1-",  "17:+",     "17:+-1",    "17:--1",  "17:1 2",
        "17:1-2 0", "17:*1", "17:1.5", "17:1-3-5", "17:1,18:2", "17:1,:2", "17:1,0:2"})
    EXPECT_ERROR(parseShort(text, true), std::string("invalid line selection \"") + text + "\"");
  // The reverse also holds: an anchor with rows is refused. In "1 7" the space must not join the
  // digits into 17.
  EXPECT_ERROR(parseShort("17:1", false), "invalid anchor \"17:1\"");
  EXPECT_ERROR(parseShort("1 7", false), "invalid anchor \"1 7\"");
}

TEST(selectionsByNameTest, rowsOfSeveralObjectsSplitByObject) {
  struct row {
    const char* text;
    std::vector<std::string> each;  // empty: refused
  };
  // An item without a name belongs to the object named last, so the final 7 in the third case goes
  // to 4. Objects come out in the order they first appear, with their rows gathered and the spaces
  // gone. "1-2,6:3" is refused because its first rows have no object to belong to.
  for (const row& r : std::vector<row>{
           {"4:1-2", {"4:1-2"}},
           {"4:1-2,6:3", {"4:1-2", "6:3"}},
           {" 4 : 1 , 6 : -2 , 4 : +5 , 7 ", {"4:1,+5,7", "6:-2"}},
           {"04:1,4:2", {"4:1,2"}},
           {"1-2,6:3", {}},
           {"4:1,x:2", {}},
           {"4:1,0:2", {}},
           {"4:1,1 2:3", {}},
       }) {
    auto got = selectionsByName(r.text);
    if (r.each.empty()) {
      EXPECT_ERROR(got, std::string("invalid line selection \"") + r.text + "\"");
      continue;
    }
    ASSERT_OK(got) << r.text;
    EXPECT_EQ(*got, r.each) << r.text;
  }
}

TEST(parseNamesTest, anAnchorNamesOneObjectOrSeveral) {
  struct row {
    const char* text;
    std::vector<std::size_t> names;  // empty: refused
  };
  // Names keep the order they were written in, and a repeat is dropped: "22,17-18,18" gives 22,
  // 17, 18.
  for (const row& r : std::vector<row>{
           {"17", {17}},
           {"17-19", {17, 18, 19}},
           {" 17 - 19 , 22 ", {17, 18, 19, 22}},
           {"22,17-18,18", {22, 17, 18}},
           {"19-17", {}},
           {"0-2", {}},
           {"17,", {}},
           {"17--19", {}},
           {"1-1001", {}},
       }) {
    auto got = parseNames(r.text);
    if (r.names.empty()) {
      EXPECT_ERROR(got, std::string("invalid anchor \"") + r.text + "\"");
      continue;
    }
    ASSERT_OK(got) << r.text;
    EXPECT_EQ(*got, r.names) << r.text;
  }
  // A range of 1000 names is exactly the limit, and 1-1001 above is one too many.
  auto most = parseNames("1-1000");
  ASSERT_OK(most);
  EXPECT_EQ(most->size(), maxNamesInAnchor);
}

TEST(rowsMisfitTest, checksRowsAndSignsAgainstTheHunk) {
  // Changed rows: -1 b, -2 c, +3 B, +4 C, -5 d, +6 e.
  auto hunks = parseHunks("@@ -38,6 +40,6 @@ fn\n ctx\n-b\n-c\n+B\n+C\n ctx\n-d\n ctx\n+e\n");
  ASSERT_OK(hunks);
  const diffHunk& hunk = hunks->front();
  struct row {
    const char* text;
    const char* misfit;  // "" when the rows fit
  };
  // A sign covers its whole range, so "-1-3" fails at row 3, the first added row in it. An
  // unsigned range may mix removed and added rows. For "2-9" the row reported is 7, the first one
  // past the end, and in "1-6,-6" the second item fails although the first fits.
  for (const row& r : std::vector<row>{
           {"4:1-6", ""},
           {"4:6,1,3-4,3", ""},
           {"4:-1-2,+3-4,-5,+6", ""},
           {"4:7", "hunk 4 has no changed row 7"},
           {"4:2-9", "hunk 4 has no changed row 7"},
           {"4:+2", "row 2 of hunk 4 is a removed row, not an added one"},
           {"4:-1-3", "row 3 of hunk 4 is an added row, not a removed one"},
           {"4:1-6,-6", "row 6 of hunk 4 is an added row, not a removed one"},
       }) {
    auto s = parseShort(r.text, true);
    ASSERT_OK(s) << r.text;
    const std::optional<std::string> misfit = rowsMisfit(s->rows, hunk, s->name);
    EXPECT_EQ(misfit.value_or(""), r.misfit) << r.text;
  }
}

TEST(allRowsSelectionTest, namesEveryRowInTheShortForm) {
  EXPECT_EQ(allRowsSelection(4, 20), "4:1-20");
  EXPECT_EQ(allRowsSelection(12, 1), "12:1");
  // With no rows there is nothing to select, and the text is empty rather than a backwards range
  // such as "3:1-0", which parseShort would refuse.
  EXPECT_EQ(allRowsSelection(3, 0), "");
  auto s = parseShort(allRowsSelection(999, 2), true);
  ASSERT_OK(s);
  // The range comes back as one item covering both rows, not as one item for each.
  EXPECT_EQ(s->rows.size(), 1u);
}

TEST(namesTest, quoteAndUnquoteLikeGit) {
  EXPECT_EQ(quoteName("t\tq\"b\\"), "\"t\\tq\\\"b\\\\\"");
  // The byte 0xe9 is 351 in octal. Followed by "x" it is not valid UTF-8, so displayName quotes it
  // too, while it prints a well-formed "é" as it is.
  EXPECT_EQ(quoteName("\xe9x"), "\"\\351x\"");
  EXPECT_EQ(displayName("é"), "é");
  EXPECT_EQ(displayName("\xe9x"), "\"\\351x\"");
  for (std::string name : {"plain", "sp ace", "t\tq\"b\\", "\xe9x", "é\n"}) {
    auto back = unquoteName(quoteName(name));
    ASSERT_OK(back);
    EXPECT_EQ(*back, name);
  }
  // A 9 is not an octal digit, so this escape cannot stand for a byte.
  EXPECT_ERROR(unquoteName("\"a\\9\""), "invalid quoted name \"a\\9\"");
}

TEST(repoPathTest, resolvesFromTheCurrentDirectory) {
  struct row {
    const char* prefix;
    const char* file;
    const char* expected;
  };
  // The prefix is the current directory seen from the top of the repository, with a slash at its
  // end. Each ".." takes one directory off it, so "../x" in "sub/dir/" is "sub/x". A quoted name
  // is unquoted first, and a leading dash or pattern characters are kept as plain parts of the
  // name.
  for (const row& r : std::vector<row>{{"", "a/b", "a/b"},
                                       {"", "./a//b", "a/b"},
                                       {"sub/", "-dash", "sub/-dash"},
                                       {"sub/dir/", "../x", "sub/x"},
                                       {"sub/", "\"\\351x\"", "sub/\xe9x"},
                                       {"", "*?[", "*?["}}) {
    auto p = repoPath(r.prefix, r.file);
    ASSERT_OK(p) << r.file;
    EXPECT_EQ(*p, r.expected);
  }
  // One ".." already uses up "sub/", so the second would climb above the top of the repository.
  EXPECT_ERROR(repoPath("sub/", "../../x"), "outside the repository");
  EXPECT_ERROR(repoPath("", "/etc/passwd"), "outside the repository");
  // This path stays inside the repository but resolves to its top directory, which leaves no file
  // name.
  EXPECT_ERROR(repoPath("sub/", ".."), "names no file");
}

}  // namespace
}  // namespace carve::hunkle
