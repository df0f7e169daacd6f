#include "text/columns.h"

#include <gtest/gtest.h>

#include <string>

namespace carve::text {
namespace {

TEST(Columns, CountsWhatATerminalShows) {
  struct row {
    std::string text;
    std::size_t columns;
  };
  const row rows[] = {
      {"", 0},
      {"Committing 3 of 10", 18},
      {"\xc2\xb7 41s", 5},              // U+00B7 MIDDLE DOT
      {"e\xcc\x81t\xc3\xa9", 3},        // e + combining acute, t, é
      {"\xe4\xb8\xad\xe6\x96\x87", 4},  // two Han characters
      {"\xea\xb0\x80", 2},              // a Hangul syllable
      {"\xef\xbc\xa1", 2},              // fullwidth A
      {"\xf0\x9f\x98\x80!", 3},         // an emoji, then !
      {"a\xe2\x80\x8b"
       "b",
       2},                  // a zero width space between
      {"\xff\xe2\x80", 3},  // bytes that are not UTF-8, one each
  };
  for (const row& r : rows) EXPECT_EQ(displayColumns(r.text), r.columns) << r.text;
}

TEST(Columns, CutsBetweenCharactersToFit) {
  struct row {
    std::string text;
    std::size_t columns;
    std::string want;
  };
  const row rows[] = {
      {"Committing 3 of 10", 100, "Committing 3 of 10"},
      {"Committing 3 of 10", 18, "Committing 3 of 10"},
      {"Committing 3 of 10", 10, "Committing"},
      {"Committing", 0, ""},
      {"ab\xc2\xb7"
       "cd",
       3, "ab\xc2\xb7"},
      {"a\xe4\xb8\xad\xe6\x96\x87", 2, "a"},  // a wide character does not half fit
      {"a\xe4\xb8\xad\xe6\x96\x87", 3, "a\xe4\xb8\xad"},
      {"e\xcc\x81x", 1, "e\xcc\x81"},  // the mark stays with its letter
  };
  for (const row& r : rows) {
    const std::string_view cut = cutToColumns(r.text, r.columns);
    EXPECT_EQ(cut, r.want) << r.text << " " << r.columns;
    EXPECT_LE(displayColumns(cut), r.columns);
  }
}

}  // namespace
}  // namespace carve::text
