#include "driver/left_out.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace carve {
namespace {

using lines = std::vector<std::string>;
using enum leftOutName::reason;

TEST(LeftOutLines, OneShortLinePerFileAndOneForTheRepositories) {
  const std::vector<leftOutName> leftOut = {{"vendor/lib/", nestedRepository},
                                            {" notes.txt", whiteSpaceAtEnd},
                                            {"caf\xe9.txt", notUTF8},
                                            {"tools/x/", nestedRepository}};
  EXPECT_EQ(leftOutLines(leftOut),
            (lines{"skipped untracked file \" notes.txt\": its name begins or ends with white "
                   "space",
                   "skipped untracked file \"caf\\xe9.txt\": its name is not valid UTF-8",
                   "skipped nested repositories, which are not submodules: \"vendor/lib/\", "
                   "\"tools/x/\""}));
  EXPECT_EQ(leftOutLines({}), lines{});
}

// However many there are, and however long their names, the lines stay few
// and short.
TEST(LeftOutLines, ManyOrLongNamesAreCounted) {
  std::vector<leftOutName> leftOut = {{std::string(5000, 'n') + "\xff", notUTF8}};
  for (int i = 0; i < 25; ++i) leftOut.push_back({"f" + std::to_string(i) + " ", whiteSpaceAtEnd});
  for (int i = 0; i < 8; ++i) leftOut.push_back({"r" + std::to_string(i) + "/", nestedRepository});
  const lines got = leftOutLines(leftOut);
  ASSERT_EQ(got.size(), leftOutLinesShown + 2);
  EXPECT_EQ(got[0], "skipped untracked file \"" + std::string(200, 'n') +
                        "\"\u2026(5001 bytes): its name is not valid UTF-8");
  EXPECT_EQ(got[1], "skipped untracked file \"f0 \": its name begins or ends with white space");
  EXPECT_EQ(got[leftOutLinesShown], "skipped 16 more untracked files with such names");
  EXPECT_EQ(got.back(),
            "skipped nested repositories, which are not submodules: \"r0/\", \"r1/\", \"r2/\", "
            "\"r3/\", \"r4/\" and 3 more");
  for (const std::string& line : got) EXPECT_LE(line.size(), 300u) << line;
}

}  // namespace
}  // namespace carve
