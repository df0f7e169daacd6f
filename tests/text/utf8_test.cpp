#include "text/utf8.h"

#include <gtest/gtest.h>

namespace carve::text {
namespace {

TEST(Utf8, TrimRemovesUnicodeWhiteSpaceButNotInvalidBytes) {
  struct row {
    std::string in, want;
  };
  const row rows[] = {
      {"", ""},
      {" \t\r\n\v\f", ""},
      {"  a b  ", "a b"},
      {"\u00a0x\u3000", "x"},
      {"\u2028\u2029\u0085x\u202f\u205f\u1680", "x"},
      {"\u2000\u200ax\u200b", "x\u200b"},  // U+200B is not white space
      {"\xa0x\xa0", "\xa0x\xa0"},          // a lone byte is not NBSP
      {"\xc2 x", "\xc2 x"},
      {"x \xe2\x80", "x \xe2\x80"},  // truncated sequence stays
  };
  for (const auto& r : rows) EXPECT_EQ(trim(r.in), r.want) << r.in;
}

TEST(Utf8, CountsCodePointsWithInvalidBytesAsOne) {
  EXPECT_EQ(countCharacters(""), 0u);
  EXPECT_EQ(countCharacters("abc"), 3u);
  // Sequences of two, three and four bytes, nine in total, count as three.
  EXPECT_EQ(countCharacters("\u00e9\u4e2d\U0001F600"), 3u);
  EXPECT_EQ(countCharacters("\xff\xfe"), 2u);
  EXPECT_EQ(countCharacters("\xe4\xb8"), 2u);      // truncated
  // These bytes would decode to U+D800, which UTF-8 forbids, so each counts separately.
  EXPECT_EQ(countCharacters("\xed\xa0\x80"), 3u);  // encoded surrogate
  EXPECT_EQ(countCharacters("\xc0\xaf"), 2u);      // overlong
}

}  // namespace
}  // namespace carve::text
