/*
 * Pins down the exact bytes the JSON writers append to a caller's string, for escaped strings, raw
 * JSON made compact, and numbers. Tables pair each input with its output, and the output string
 * often starts with some text to show that it is kept. Written strings are also read back through
 * document::parse: escaping may change the spelling but not the text, except that invalid UTF-8
 * comes back as U+FFFD. Compacting input that is not one JSON value must fail and leave the string
 * untouched.
 */
#include <gtest/gtest.h>

#include <string>

#include "json/json.h"
#include "support/test_support.h"

namespace carve::json {
namespace {

struct writeCase {
  // A std::string, as an input may hold NUL; such a case gives its length, or the literal would
  // end at the NUL.
  std::string input;
  std::string written;
};

TEST(JsonWriter, WriteStringEscapes) {
  const writeCase cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"\"\\\n\r\t\b\f", R"("\"\\\n\r\t\b\f")"},
      {std::string("\0\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\x0b\x1b", R"("\u000b\u001b")"},
      {"<a href=\"x\">&amp;</a>", R"("\u003ca href=\"x\"\u003e\u0026amp;\u003c/a\u003e")"},
      {"/", R"("/")"},
      {"a\xE2\x80\xA8"
       "b\xE2\x80\xA9"
       "c",
       R"("a\u2028b\u2029c")"},
      // DEL and other non-ASCII characters are written as they are.
      {"\x7F", "\"\x7F\""},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xE2\x80\xAA",
       "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xE2\x80\xAA\""},
      // Each byte that is not part of valid UTF-8 becomes \ufffd.
      {"\xFF", R"("\ufffd")"},
      {"a\xC3(b", R"("a\ufffd(b")"},
      {"\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},
      {"\xE2\x80", R"("\ufffd\ufffd")"},
      {"\xC0\x80", R"("\ufffd\ufffd")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    std::string out = "prefix:";
    writeString(out, c.input);
    EXPECT_EQ(out, "prefix:" + c.written);
  }
}

TEST(JsonWriter, WrittenStringsReadBackAsTheValidText) {
  // The length counts the embedded NUL. \xFF is one byte here and three once read back as U+FFFD,
  // so 14 bytes become 16.
  const std::string input = std::string("a\0<\xFF\xE2\x80\xA8\"\\\x7F\xF0\x9F\x98\x80", 14);
  std::string out;
  writeString(out, input);
  auto doc = document::parse(out);
  ASSERT_OK(doc);
  EXPECT_EQ(doc->root().text(),
            std::string("a\0<\xEF\xBF\xBD\xE2\x80\xA8\"\\\x7F\xF0\x9F\x98\x80", 16));
}

// For a terminal, DEL, the C1 controls and the bidirectional overrides and
// isolates are escaped too, and only they: their neighbours pass.
TEST(JsonWriter, WriteStringForATerminalEscapesWhatATerminalActsOn) {
  const writeCase cases[] = {
      {"plain \x1b[K", R"("plain \u001b[K")"},
      {"\x7F", R"("\u007f")"},
      {"a\x7F"
       "b",
       R"("a\u007fb")"},
      {"\xC2\x80 \xC2\x9B \xC2\x9F \xC2\xA0", "\"\\u0080 \\u009b \\u009f \xC2\xA0\""},
      {"\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD\xE2\x80\xAE",
       R"("\u202a\u202b\u202c\u202d\u202e")"},
      {"\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9", R"("\u2066\u2067\u2068\u2069")"},
      {"\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA\xE2\x80\x8F",
       "\"\\u2029\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA\xE2\x80\x8F\""},
      {"caf\xC3\xA9 \xC3\x9B \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xC3\x9B \xF0\x9F\x98\x80\""},
      {"\x9B\xFF", R"("\ufffd\ufffd")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    std::string out = "prefix:";
    writeString(out, c.input, stringEscapes::terminal);
    EXPECT_EQ(out, "prefix:" + c.written);
    // Read back, the text is the one the standard escapes give.
    const std::string written = out.substr(7);
    // Compared with the standard form and not with the input, which invalid bytes do not come back
    // as.
    std::string standard;
    writeString(standard, c.input);
    auto doc = document::parse(written);
    auto standardDoc = document::parse(standard);
    ASSERT_OK(doc);
    ASSERT_OK(standardDoc);
    EXPECT_EQ(doc->root().text(), standardDoc->root().text());
  }
}

TEST(JsonWriter, WriteCompactRawRemovesWhiteSpaceAndEscapesOnlyTheUnsafe) {
  // In the last case the string is one escaped backslash, so the quote after it ends the string
  // and the space behind it goes.
  const writeCase cases[] = {
      {" { \"file\" : \"a.txt\" ,\n\t\"lines\" : [ 1 , 2 ] }\r\n",
       R"({"file":"a.txt","lines":[1,2]})"},
      // White space inside strings, escapes, number text and member order stay.
      {"{\"z\": \"a  b\\t\\u0041\\\"\\\\ \", \"a\": 1.50E+3, \"m\": -0.0}",
       R"({"z":"a  b\t\u0041\"\\ ","a":1.50E+3,"m":-0.0})"},
      {R"(["<b>", "&", "\u003c"])", R"(["\u003cb\u003e","\u0026","\u003c"])"},
      {"[\"\xE2\x80\xA8\xE2\x80\xA9\"]", R"(["\u2028\u2029"])"},
      // Other bytes of strings are left alone, invalid UTF-8 and DEL included.
      {"\"\xFF\x7F\xC3\xA9\"", "\"\xFF\x7F\xC3\xA9\""},
      {"null", "null"},
      {" 12 ", "12"},
      {"{\"<\" : \"\\\\\" }", R"({"\u003c":"\\"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    std::string out = "[";
    ASSERT_OK(writeCompactRaw(out, c.input));
    EXPECT_EQ(out, "[" + c.written);
  }
}

TEST(JsonWriter, WriteCompactRawRejectsAnythingButOneValueAndAppendsNothing) {
  // Offsets count bytes from 0. The last input has one bracket too many, and the one at offset
  // 10000 is the 10001st.
  const std::pair<std::string, std::string> cases[] = {
      {"", "syntax error at offset 0: expected a value, found end of input"},
      {"{} {}", "syntax error at offset 3: expected the end after the value, found '{'"},
      {"{\"a\":1", "syntax error at offset 6: expected ',' or '}', found end of input"},
      {"[\"a\nb\"]", "syntax error at offset 3: expected a string character, found byte 0x0a"},
      {std::string(maxNesting + 1, '[') + std::string(maxNesting + 1, ']'),
       "syntax error at offset 10000: nesting deeper than 10000 levels"},
  };
  for (const auto& [input, message] : cases) {
    SCOPED_TRACE(input.substr(0, 20));
    std::string out = "kept";
    // Some inputs fail only at their end, such as the object cut after six bytes; even then no
    // part of them may stay in out.
    EXPECT_ERROR(writeCompactRaw(out, input), message);
    EXPECT_EQ(out, "kept");
  }
}

TEST(JsonWriter, WriteNumberGivesTheShortestRoundTripText) {
  // 0.1 + 0.2 is not the double nearest to 0.3, so it needs all 17 digits to read back the same.
  // JSON has no infinity or NaN, hence null.
  const std::pair<double, std::string> cases[] = {
      {0.2, "0.2"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1.0, "1"},
      {-3.5, "-3.5"},
      {0.0, "0"},
      {1e300, "1e+300"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::infinity(), "null"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
  };
  for (const auto& [d, text] : cases) {
    std::string out;
    writeNumber(out, d);
    EXPECT_EQ(out, text);
  }
}

}  // namespace
}  // namespace carve::json
