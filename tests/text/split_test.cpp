// Both readings of a separator: between pieces (every piece kept, a final
// empty one included) and ending each piece (a final separator starts none).
#include "text/split.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace carve::text {
namespace {

using pieces = std::vector<std::string_view>;

// The two expectations differ only by a last empty piece: `terminated` is `between` without it. So
// empty text is one empty piece for split and none for splitTerminated.
struct splitCase {
  std::string_view text;
  char separator;
  pieces between;     // split
  pieces terminated;  // splitTerminated
};

TEST(Split, BetweenOrEndingEachPiece) {
  using namespace std::string_view_literals;
  // The sv suffix keeps the zero bytes in the row that splits on them; a plain literal would end
  // at the first one and leave just "a".
  const splitCase cases[] = {
      {"", ':', {""}, {}},
      {"a", ':', {"a"}, {"a"}},
      {":", ':', {"", ""}, {""}},
      {"a:b", ':', {"a", "b"}, {"a", "b"}},
      {"a:b:", ':', {"a", "b", ""}, {"a", "b"}},
      {":a", ':', {"", "a"}, {"", "a"}},
      {"a::b", ':', {"a", "", "b"}, {"a", "", "b"}},
      {"a::", ':', {"a", "", ""}, {"a", ""}},
      {"one\ntwo\n", '\n', {"one", "two", ""}, {"one", "two"}},
      {"one\ntwo\n\n", '\n', {"one", "two", "", ""}, {"one", "two", ""}},
      {"a\0b\0"sv, '\0', {"a", "b", ""}, {"a", "b"}},
      {"a,b", ':', {"a,b"}, {"a,b"}},
  };
  for (const splitCase& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(split(c.text, c.separator), c.between);
    EXPECT_EQ(splitTerminated(c.text, c.separator), c.terminated);
  }
}

// The pieces point into the text instead of copying it, so the text must outlive them. "local"
// begins at offset 4, after "usr/", and the last piece ends exactly where the text does.
TEST(Split, PiecesAreViewsOfTheText) {
  const std::string text = "usr/local/bin";
  const pieces got = split(text, '/');
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[1].data(), text.data() + 4);
  EXPECT_EQ(got[2].data() + got[2].size(), text.data() + text.size());
}

// The number is how many names are shown: at 3 of 3 nothing is added, at 2 of 3 the one left over
// is counted. An empty list gives an empty string.
TEST(JoinBounded, NamesTheFirstAndCountsTheRest) {
  const std::vector<std::string> three = {"a", "b", "c"};
  EXPECT_EQ(joinBounded({}, 2), "");
  EXPECT_EQ(joinBounded(three, 3), "a, b, c");
  EXPECT_EQ(joinBounded(three, 2), "a, b and 1 more");
}

}  // namespace
}  // namespace carve::text
