#include <gtest/gtest.h>

#include <string>

#include "json/json.h"

namespace carve::json {
namespace {

struct matchCase {
  std::string key;
  int index;  // in {"file", "anchor"}
};

TEST(JsonMatchField, ExactOrUnderSimpleCaseFolding) {
  const matchCase cases[] = {
      {"file", 0},         {"anchor", 1},        {"FILE", 0}, {"Anchor", 1},
      {"fIlE", 0},         {"\xE2\x84\xAA", -1},  // KELVIN SIGN alone is not a field name
      {"ANCHOR ", -1},     {"files", -1},        {"fil", -1}, {"", -1},
      {"f\xC4\xB0le", -1},  // dotted capital I folds to itself, not to i
      {"f\xC4\xB1le", -1},  // dotless i is not i either
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(matchField(c.key, {"file", "anchor"}), c.index);
  }
}

TEST(JsonMatchField, FoldsBeyondAscii) {
  // KELVIN SIGN folds to k, LATIN SMALL LETTER LONG S to s.
  EXPECT_EQ(matchField("\xE2\x84\xAA"
                       "ey",
                       {"other", "key"}),
            1);
  EXPECT_EQ(matchField("\xC5\xBF"
                       "ize",
                       {"size"}),
            0);
  EXPECT_EQ(matchField("me\xC5\xBF\xC5\xBF"
                       "age",
                       {"message"}),
            0);
  // Greek and Cyrillic letters, final sigma with sigma.
  EXPECT_EQ(matchField("\xCE\xA3\xCE\x91", {"\xCF\x83\xCE\xB1"}), 0);
  EXPECT_EQ(matchField("\xCF\x82", {"\xCE\xA3"}), 0);
  EXPECT_EQ(matchField("\xD0\x96", {"\xD0\xB6"}), 0);
  // Full foldings (sharp s to ss) are not simple foldings.
  EXPECT_EQ(matchField("\xC3\x9F", {"ss"}), -1);
}

TEST(JsonMatchField, AnExactMatchWinsOverAnEarlierFoldedOne) {
  EXPECT_EQ(matchField("Name", {"name", "Name"}), 1);
  EXPECT_EQ(matchField("NAME", {"name", "Name"}), 0);
  EXPECT_EQ(matchField("x", {}), -1);
}

TEST(JsonEqualFold, InvalidBytesOnlyEqualThemselves) {
  EXPECT_TRUE(equalFold("a\xFF", "A\xFF"));
  EXPECT_FALSE(equalFold("a\xFF", "a\xFE"));
  EXPECT_FALSE(equalFold("\xFF", "\xEF\xBF\xBD"));
  EXPECT_FALSE(equalFold("ab", "a"));
}

}  // namespace
}  // namespace carve::json
