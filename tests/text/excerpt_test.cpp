/*
 * Checks how long or odd text is shortened and quoted for display, by comparing tables of inputs
 * with the exact expected output. Limits and reported lengths count bytes, not characters, and the
 * reported length is that of the whole input. The closing check on names combines both behaviours.
 */
#include "text/excerpt.h"

#include <gtest/gtest.h>

#include <string>

namespace carve::text {
namespace {

TEST(Excerpt, LongTextsKeepTheirStartAndSayHowLongTheyWere) {
  struct testCase {
    std::string name;
    std::string text;
    std::size_t limit;
    std::string shown;
  };
  // With a limit of 4, "abc" plus this character would end at byte 5, so the excerpt falls back to
  // 3 bytes; the total is 3 + 2 + 1 = 6.
  const std::string e = "\xc3\xa9";  // two bytes
  const testCase cases[] = {
      {"empty", "", 200, ""},
      {"at the limit", std::string(200, 'a'), 200, std::string(200, 'a')},
      {"one byte over", std::string(201, 'a'), 200, std::string(200, 'a') + "\u2026(201 bytes)"},
      {"a long message", std::string(269012, 'm'), 200,
       std::string(200, 'm') + "\u2026(269012 bytes)"},
      // A character is never cut in half: the excerpt ends before it.
      {"character across the limit", "abc" + e + "z", 4, "abc\u2026(6 bytes)"},
      {"character up to the limit", "ab" + e + "z", 4, "ab" + e + "\u2026(5 bytes)"},
      // Bytes that are not UTF-8 count one by one.
      {"invalid bytes", "\xff\xfe\xfd\xfc", 2, "\xff\xfe\u2026(4 bytes)"},
      {"lead byte cut short", "ab\xe2\x82", 3, "ab\xe2\u2026(4 bytes)"},
  };
  for (const testCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(excerpt(c.text, c.limit), c.shown);
  }
}

TEST(QuotedName, ShowsEveryByteThatWouldNotShowAsItself) {
  // The expected values are mostly raw strings, so their backslashes are literal output. A lone E9
  // byte is not UTF-8 and is shown as an escape, while the valid pair C3 A9 passes unchanged.
  const std::pair<std::string, std::string> cases[] = {
      {"notes.txt", R"("notes.txt")"},
      {" notes.txt", R"(" notes.txt")"},
      {"notes.txt ", R"("notes.txt ")"},
      {"\tnotes.txt", R"("\tnotes.txt")"},
      {"a\nb\rc", R"("a\nb\rc")"},
      {"say \"hi\" \\o/", R"("say \"hi\" \\o/")"},
      {"caf\xe9.txt", R"("caf\xe9.txt")"},
      {"caf\xc3\xa9.txt", "\"caf\xc3\xa9.txt\""},
      {"\x1b[2J\x7f", R"("\x1b[2J\x7f")"},
      {"nbsp\u00a0", R"("nbsp\u00a0")"},
      {"\u3000wide", R"("\u3000wide")"},
      {"c1\u009b", R"("c1\u009b")"},
      {"\u202etxt.exe", R"("\u202etxt.exe")"},
      {"", R"("")"},
  };
  for (const auto& [name, shown] : cases) EXPECT_EQ(quotedName(name), shown) << name;
  // The name has 300 + 1 bytes and is cut after 200, so the invalid last byte is never shown but
  // still counts. The mark and the length come after the closing quote.
  EXPECT_EQ(quotedName(std::string(300, 'n') + "\xff"),
            "\"" + std::string(200, 'n') + "\"\u2026(301 bytes)");
}

}  // namespace
}  // namespace carve::text
