/*
 * Tests the shaping of a commit message: a trimmed subject that is never wrapped, then body
 * paragraphs whose lines are joined and wrapped again at 72 characters. The tables run
 * formatCommitMessage as a whole; later tests take paragraph splitting, wrapping, measuring and
 * the removal of NUL characters one at a time. Widths are counted in characters, with an invalid
 * byte as one.
 */
#include "apply/message_format.h"

#include <gtest/gtest.h>

#include <string>

namespace carve {
namespace {

// The separator goes only between pieces, so 24 pieces have 23 separators.
std::string repeat(std::string_view piece, int times, std::string_view sep = "") {
  std::string out;
  for (int i = 0; i < times; ++i) {
    if (i > 0) out.append(sep);
    out.append(piece);
  }
  return out;
}

struct formatCase {
  const char* name;
  std::string message;
  std::string want;
};

TEST(FormatCommitMessage, Table) {
  // Longer than the 72 limit by itself: such a word is never cut but gets a line of its own.
  const std::string word80(80, 'w');
  // 24 words of two letters and spaces: 24*2 + 23 = 71; one more letter is 72.
  const std::string line71 = repeat("ab", 24, " ");
  const std::string line72 = line71 + "c";
  // The 36 two-byte letters with 35 spaces make 71 characters but 107 bytes, so that row would
  // wrap if bytes were counted. White space other than a plain space separates words in the body,
  // yet inside the subject it is kept as it stands.
  const formatCase cases[] = {
      {"empty", "", ""},
      {"white space only", " \t\n\n  \r\n\t", ""},
      {"one line is trimmed", "  Add a thing  \n\n \n", "Add a thing"},
      {"blank lines before the subject", "\n\n  \nSubject", "Subject"},
      {"subject runs of spaces kept", "Fix  the\tbug", "Fix  the\tbug"},
      {"long subject unwrapped", std::string(100, 's'), std::string(100, 's')},
      {"body directly after subject", "Subject\nBody line", "Subject\n\nBody line"},
      {"CRLF like LF", "Subject\r\n\r\nFirst line\r\nsecond line\r\n\r\nNext\r\n",
       "Subject\n\nFirst line second line\n\nNext"},
      {"blank lines between paragraphs collapse", "S\n\nOne\n\n\n\nTwo\n \t \nThree",
       "S\n\nOne\n\nTwo\n\nThree"},
      {"lines of a paragraph flow together", "S\n\n- item one\n- item two\n* three",
       "S\n\n- item one - item two * three"},
      {"inner runs of spaces shrink", "S\n\nA   b\t\tc", "S\n\nA b c"},
      {"body of blank lines only", "Subject\n  \n\t\n", "Subject"},
      {"exactly 72 characters stay", "S\n\n" + line72, "S\n\n" + line72},
      {"73 characters wrap the last word", "S\n\n" + line72 + " d", "S\n\n" + line72 + "\nd"},
      {"two-byte letters count once", "S\n\n" + repeat("\u00e9", 36, " "),
       "S\n\n" + repeat("\u00e9", 36, " ")},
      {"long word alone on its line", "S\n\nshort words " + word80 + " after it",
       "S\n\nshort words\n" + word80 + "\nafter it"},
      {"long first word", "S\n\n" + word80 + " next", "S\n\n" + word80 + "\nnext"},
      {"NBSP separates in the body", "S\n\na\u00a0b", "S\n\na b"},
      {"NBSP stays in the subject", "a\u00a0b", "a\u00a0b"},
      {"lone CR stays in the subject", "a\rb\n\nbody", "a\rb\n\nbody"},
      {"lone CR separates in the body", "S\n\na\rb", "S\n\na b"},
      {"vertical tab separates in the body", "S\n\na\vb", "S\n\na b"},
      {"ideographic space separates", "S\n\na\u3000\u3000b", "S\n\na b"},
      {"invalid bytes count as characters", "S\n\n\xff\xfe x", "S\n\n\xff\xfe x"},
      {"CR before CR LF", "S\r\r\nbody", "S\n\nbody"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatCommitMessage(c.message), c.want) << c.name;
}

TEST(FormatCommitMessage, InvalidBytesCountTowardsWidth) {
  // 70 invalid bytes plus " ab" is 73 characters: "ab" moves down.
  const std::string invalid(70, '\xff');
  EXPECT_EQ(formatCommitMessage("S\n\n" + invalid + " ab"), "S\n\n" + invalid + "\nab");
  // One letter fewer makes exactly 72, which still fits.
  EXPECT_EQ(formatCommitMessage("S\n\n" + invalid + " a"), "S\n\n" + invalid + " a");
}

TEST(FormatCommitMessage, WrapsAGreedyParagraph) {
  // The first line takes words while they fit: up to "and" it has 70 characters, and "objects,"
  // would bring it to 79.
  const std::string body =
      "This change teaches the parser to accept trailing commas in arrays and objects, "
      "which the configuration files written by hand often have.";
  EXPECT_EQ(formatCommitMessage("Accept trailing commas\n\n" + body),
            "Accept trailing commas\n\n"
            "This change teaches the parser to accept trailing commas in arrays and\n"
            "objects, which the configuration files written by hand often have.");
}

TEST(WithoutNulCharacters, DropsOnlyNul) {
  using namespace std::string_literals;
  EXPECT_EQ(withoutNulCharacters(""), "");
  // The `s` suffix keeps the NUL in the string; a plain literal would be read as a C string and
  // end before it.
  EXPECT_EQ(withoutNulCharacters("\0"s), "");
  EXPECT_EQ(withoutNulCharacters("Fix\0 it\0\0\n\nbody\x1b\r\0"s), "Fix it\n\nbody\x1b\r");
}

TEST(SplitParagraphs, GroupsNonBlankLines) {
  using list = std::vector<std::string>;
  EXPECT_EQ(splitParagraphs(""), list{});
  EXPECT_EQ(splitParagraphs("\n \n\t"), list{});
  EXPECT_EQ(splitParagraphs("\n a \nb\n\n\nc\n"), (list{"a b", "c"}));
  // White space beyond ASCII is trimmed at the line ends too, leaving one space between the joined
  // lines.
  EXPECT_EQ(splitParagraphs("a\u00a0\n\u3000b"), (list{"a b"}));
}

TEST(WrapParagraph, HonoursWidth) {
  EXPECT_EQ(wrapParagraph("", 10), "");
  EXPECT_EQ(wrapParagraph(" \v\u00a0 ", 10), "");
  // "aaa bbb" is exactly 7 wide and stays together; at width 6 it must break.
  EXPECT_EQ(wrapParagraph("aaa bbb ccc", 7), "aaa bbb\nccc");
  EXPECT_EQ(wrapParagraph("aaa bbb ccc", 6), "aaa\nbbb\nccc");
  // The long word overflows alone, and filling starts afresh after it: "b c" is exactly 3.
  EXPECT_EQ(wrapParagraph("aaaaaaaa b c", 3), "aaaaaaaa\nb c");
}

TEST(VisibleLen, CountsCharactersWithoutTrailingWhiteSpace) {
  EXPECT_EQ(visibleLen(""), 0u);
  // The leading space counts, the trailing white space does not.
  EXPECT_EQ(visibleLen(" a \t\u00a0\n"), 2u);
  // Three characters in six bytes: two, three and one invalid.
  EXPECT_EQ(visibleLen("\u00e9\u4e2d\xff"), 3u);
}

}  // namespace
}  // namespace carve
