#include "text/terminal_safe.h"

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>

namespace carve::text {
namespace {

using namespace std::string_literals;

TEST(TerminalSafe, EscapesWhatATerminalWouldActOn) {
  struct row {
    std::string in, want;
  };
  const row rows[] = {
      {"", ""},
      {"plain text, a\ttab\nand a line feed", "plain text, a\ttab\nand a line feed"},
      {"back\\slash \\x1b", "back\\slash \\x1b"},
      // C0 controls and DEL
      {"\x1b]0;title\x07", "\\x1b]0;title\\x07"},
      {"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
      {"over\rwrite\b\b", "over\\x0dwrite\\x08\\x08"},
      {"\x1b[2J\x1b[H", "\\x1b[2J\\x1b[H"},
      {"a\0b"s, "a\\x00b"},
      {"\x01\x0b\x0c\x1f\x7f", "\\x01\\x0b\\x0c\\x1f\\x7f"},
      {" ~", " ~"},
      // C1 controls, encoded as UTF-8
      {"\u0080 \u009b6n \u009f", "\\u0080 \\u009b6n \\u009f"},
      {"\u00a0\u00e9", "\u00a0\u00e9"},
      // bidirectional overrides and isolates, and their neighbours
      {"\u202a\u202b\u202c\u202d\u202e", "\\u202a\\u202b\\u202c\\u202d\\u202e"},
      {"\u2066\u2067\u2068\u2069", "\\u2066\\u2067\\u2068\\u2069"},
      {"\u2029\u202f\u2065\u206a\u200f", "\u2029\u202f\u2065\u206a\u200f"},
      {"\u4e2d\U0001F600", "\u4e2d\U0001F600"},
      // bytes that are not valid UTF-8: 0x80 to 0x9f alone become escapes,
      // for an 8-bit terminal takes them for C1 controls; the rest pass
      {"\x9b[2J", "\\x9b[2J"},
      {"\x80\x9f\xa0\xbf\xfe", "\\x80\\x9f\xa0\xbf\xfe"},
      {"\xc0\x9b \xff \xed\xa0\x80", "\xc0\\x9b \xff \xed\xa0\\x80"},
      {"\xc2", "\xc2"},
      {"\xe2\x80", "\xe2\\x80"},
      {"\xe2\x80\x1b", "\xe2\\x80\\x1b"},
      {"\xf0\x9f\x98z", "\xf0\\x9f\\x98z"},
      {"\xe2\x80\xae", "\\u202e"},
      // bytes 0x80 to 0x9f inside valid characters pass with them
      {"\xc3\x9b \xe2\x82\xac \xf0\x9f\x98\x80", "\xc3\x9b \xe2\x82\xac \xf0\x9f\x98\x80"},
      // runs longer than the writer's staging area, between escapes
      {std::string(3000, 'a') + "\x1b" + std::string(3000, 'b') + "\x1b",
       std::string(3000, 'a') + "\\x1b" + std::string(3000, 'b') + "\\x1b"},
  };
  for (const row& r : rows) EXPECT_EQ(terminalSafe(r.in), r.want) << r.want;
}

// Only an unfinished but still valid start counts: F0 9F 98 gives 3, while stray continuation
// bytes, and C0 or F5, which cannot begin a character, give 0.
TEST(TerminalSafe, IncompleteTailIsWhatCouldStillBecomeOneCharacter) {
  struct row {
    std::string in;
    std::size_t want;
  };
  const row rows[] = {
      {"", 0},
      {"abc", 0},
      {"a\xc2", 1},
      {"a\xe2", 1},
      {"a\xe2\x80", 2},
      {"\xf0\x9f\x98", 3},
      {"\xf0\x9f", 2},
      {"\xe2\x80\xae", 0},
      {"\xc2\x9b", 0},
      {"\x80\x80\x80", 0},
      {"\xff", 0},
      {"\xc0", 0},
      {"\xf5\x80", 0},
      {"\xc2\x80\xe2", 1},
      {"\xf0\x9f\x98\x80", 0},
  };
  for (const row& r : rows) EXPECT_EQ(incompleteTail(r.in), r.want) << r.in;
}

// Whatever the pieces, the buffer writes terminalSafe of the whole text:
// here a string, then single characters, then a string, cut everywhere.
TEST(TerminalSafe, BufferJudgesACharacterSplitBetweenWritesWhole) {
  // Mixes complete characters of one to four bytes with sequences broken off by ESC, by a line
  // feed and by the end. Its 18 bytes give 190 pairs of cuts.
  const std::string text = "a\xc2\x9b\xe2\x80\xae\x1b\xf0\x9f\x98\x80z\xe2\x80\x1b\xc2\n\xff";
  for (std::size_t cut1 = 0; cut1 <= text.size(); ++cut1) {
    for (std::size_t cut2 = cut1; cut2 <= text.size(); ++cut2) {
      std::ostringstream target;
      {
        terminalSafeBuffer buffer(*target.rdbuf());
        std::ostream out(&buffer);
        out << text.substr(0, cut1) << std::flush;
        for (std::size_t i = cut1; i < cut2; ++i) out.put(text[i]);
        out << text.substr(cut2);
      }
      ASSERT_EQ(target.str(), terminalSafe(text)) << cut1 << " " << cut2;
    }
  }
}

TEST(TerminalSafe, BufferKeepsOrderWithDirectWritesAndFlushesTheTarget) {
  std::ostringstream target;
  terminalSafeBuffer buffer(*target.rdbuf());
  std::ostream out(&buffer);
  out << "one\x1b" << '\n';
  // This lands in the right place only if the buffer has already passed on "one" and the line feed
  // without being flushed.
  target << "\r\x1b[K";  // drawn straight onto the target in between
  out << "two\xe2\x80";  // incomplete: held even through a flush
  out << std::flush;
  EXPECT_EQ(target.str(), "one\\x1b\n\r\x1b[Ktwo");
  // The last byte completes U+202E, so the two held bytes come out with it as one escape.
  out << "\xae" << std::flush;
  EXPECT_EQ(target.str(), "one\\x1b\n\r\x1b[Ktwo\\u202e");
  EXPECT_TRUE(out.good());
}

TEST(TerminalSafe, BufferWritesHeldBytesOneByOneWhenDestroyed) {
  std::ostringstream target;
  {
    terminalSafeBuffer buffer(*target.rdbuf());
    std::ostream out(&buffer);
    out << "end\xf0\x9f";
    EXPECT_EQ(target.str(), "end");
  }
  EXPECT_EQ(target.str(), "end\xf0\\x9f");
}

// A target that takes nothing.
class refusingBuffer final : public std::streambuf {
 protected:
  std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
  int_type overflow(int_type) override { return traits_type::eof(); }
};

TEST(TerminalSafe, BufferFailsTheWriteThatTheTargetRefuses) {
  for (const bool alone : {false, true}) {
    refusingBuffer target;
    terminalSafeBuffer buffer(target);
    std::ostream out(&buffer);
    if (alone)
      out.put('a');
    else
      out << std::string(5000, 'a') + "\x1b";
    EXPECT_TRUE(out.bad()) << alone;
  }
}

}  // namespace
}  // namespace carve::text
