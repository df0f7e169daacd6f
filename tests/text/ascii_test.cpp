// The byte-level helpers: ASCII folding leaves every other byte alone,
// decimal and hex reading take digits only, thousands are grouped by
// commas, and FNV-1a matches its published values.
#include "text/ascii.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace carve::text {
namespace {

// The characters @ [ ` { sit just outside the ranges A to Z and a to z, so they catch a range that
// is one too wide. The bytes C3 89 and C3 A9 are the two cases of one accented letter and must
// stay different.
TEST(asciiTest, foldsOnlyAsciiLetters) {
  EXPECT_EQ(asciiLower("Content-Encoding: GZIP"), "content-encoding: gzip");
  EXPECT_EQ(asciiLower("\xC3\x89t\xC3\xA9 AZ@[`{"), "\xC3\x89t\xC3\xA9 az@[`{");
  EXPECT_TRUE(equalsIgnoringCase("Authorization", "AUTHORIZATION"));
  EXPECT_FALSE(equalsIgnoringCase("Authorization", "Authorisation"));
  EXPECT_FALSE(equalsIgnoringCase("a", "ab"));
  EXPECT_TRUE(startsWithIgnoringCase("HTTPS://Example", "https://"));
  EXPECT_TRUE(startsWithIgnoringCase("https://", "HTTPS://"));
  EXPECT_TRUE(startsWithIgnoringCase("anything", ""));
  EXPECT_FALSE(startsWithIgnoringCase("http://", "https://"));
  // A text shorter than the prefix does not match, even though all of it agrees.
  EXPECT_FALSE(startsWithIgnoringCase("http", "https"));
  EXPECT_FALSE(startsWithIgnoringCase("\xC3\x89", "\xC3\xA9"));  // only ASCII letters fold
}

TEST(asciiTest, readsWholeDecimalNumbersOnly) {
  struct row {
    std::string_view text;
    std::optional<std::size_t> value;
  };
  // Leading zeros are accepted, but signs, spaces and trailing letters are not. The long run of
  // nines does not fit a 64-bit size and must give nullopt, not a wrapped value.
  for (const row& r :
       {row{"0", 0}, row{"120", 120}, row{"007", 7}, row{"", std::nullopt}, row{"-1", std::nullopt},
        row{"+1", std::nullopt}, row{" 1", std::nullopt}, row{"1 ", std::nullopt},
        row{"1a", std::nullopt}, row{"99999999999999999999999", std::nullopt}})
    EXPECT_EQ(readDecimal(r.text), r.value) << r.text;
  // takeDecimal removes the leading digits from the view and stops at the first other byte. The
  // second call meets the comma, fails and leaves the view as it was, so a caller can go on to
  // read the separator.
  std::string_view rest = "38,6 +40";
  std::size_t n = 0;
  ASSERT_TRUE(takeDecimal(rest, n));
  EXPECT_EQ(n, 38u);
  EXPECT_EQ(rest, ",6 +40");
  EXPECT_FALSE(takeDecimal(rest, n));
  EXPECT_EQ(rest, ",6 +40");
}

TEST(asciiTest, hexDigitsOfEitherCaseOrLowerCaseOnly) {
  struct row {
    std::string_view text;
    bool hex, lowerHex;
  };
  // Empty text counts as neither kind of hex, and a 0x prefix is refused because of its x.
  for (const row& r :
       {row{"0123456789abcdef", true, true}, row{"ABCDEF", true, false},
        row{"e69De29b", true, false}, row{"", false, false}, row{"12g4", false, false},
        row{"12 4", false, false}, row{"0x12", false, false}, row{"\xC3\xA9", false, false}}) {
    EXPECT_EQ(isHex(r.text), r.hex) << r.text;
    EXPECT_EQ(isLowerHex(r.text), r.lowerHex) << r.text;
  }
  EXPECT_TRUE(isHexDigit('F') && isHexDigit('a') && isHexDigit('9'));
  // These are the neighbours of the three digit ranges: / and : around 0 to 9, @ and G around A to
  // F, ` and g around a to f.
  EXPECT_FALSE(isHexDigit('g') || isHexDigit('/') || isHexDigit(':') || isHexDigit('@') ||
               isHexDigit('G') || isHexDigit('`'));
}

TEST(asciiTest, fnv1aGivesThePublishedValuesAndChains) {
  EXPECT_EQ(hex8(fnv1a("")), "811c9dc5");
  EXPECT_EQ(hex8(fnv1a("a")), "e40c292c");
  EXPECT_EQ(hex8(fnv1a("foobar")), "bf9cf968");
  // The second argument is the hash so far, so a text hashed in pieces gives the same value as the
  // whole.
  EXPECT_EQ(fnv1a("bar", fnv1a("foo")), fnv1a("foobar"));
}

// 999 and 1000 lie on either side of the first comma; 100000 shows that a full leading group gets
// no comma before it.
TEST(asciiTest, groupsThousandsWithCommas) {
  const std::pair<std::uint64_t, const char*> grouped[] = {
      {0, "0"}, {999, "999"}, {1000, "1,000"}, {100000, "100,000"}, {1000000, "1,000,000"}};
  for (const auto& [n, want] : grouped) EXPECT_EQ(groupThousands(n), want);
}

}  // namespace
}  // namespace carve::text
