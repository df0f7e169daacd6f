/*
 * Feeds JSON texts to the reader and compares the outcome exactly: the kind and source span of
 * values, the full error message with its offset, and the decoded text of strings and keys.
 * Malformed and too deeply nested texts go through both document::parse and document::validate,
 * which must report the same error. arrayElements works from the source text alone, so its spans
 * are checked against those of a parsed document. Success is asserted before root() is read,
 * because a failed result holds an error and no document.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "json/json.h"
#include "support/test_support.h"

namespace carve::json {
namespace {

// U+FFFD in UTF-8. It is three bytes long, so a decoded text can be longer than its source: one
// stray byte turns into three.
const std::string fffd = "\xEF\xBF\xBD";

struct acceptCase {
  std::string source;
  kind type;
  // Excludes the white space around the value but keeps the white space inside it, so " [ 1 , 2 ]
  // " gives "[ 1 , 2 ]".
  std::string raw;  // of the root value
};

TEST(JsonReader, AcceptsOneValueWithJsonWhiteSpaceAround) {
  // Numbers are compared by their text. The 29-digit integer must come back digit for digit, which
  // a conversion to a 64-bit integer or a double could not give.
  const acceptCase cases[] = {
      {"null", kind::null, "null"},
      {" \t\r\ntrue\n", kind::boolean, "true"},
      {"false", kind::boolean, "false"},
      {"0", kind::number, "0"},
      {"-0.5e+10", kind::number, "-0.5e+10"},
      {"12345678901234567890123456789", kind::number, "12345678901234567890123456789"},
      {"1E-2", kind::number, "1E-2"},
      {"\"a\\u00e9\"", kind::string, "\"a\\u00e9\""},
      {"[]", kind::array, "[]"},
      {" [ 1 , 2 ] ", kind::array, "[ 1 , 2 ]"},
      {"{}", kind::object, "{}"},
      {"{ \"a\" : { } }", kind::object, "{ \"a\" : { } }"},
      {"\"\x7F\"", kind::string, "\"\x7F\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    auto doc = document::parse(c.source);
    ASSERT_OK(doc);
    EXPECT_EQ(doc->root().type(), c.type);
    EXPECT_EQ(doc->root().raw(), c.raw);
  }
}

struct rejectCase {
  std::string source;
  std::string message;
};

TEST(JsonReader, RejectsMalformedInputWithOffset) {
  // Offsets count bytes from 0, and at the end of input the offset equals the length: "nul" fails
  // at 3. An unexpected character is blamed at its own position, so "[1,]" fails at the bracket,
  // offset 3, and not at the comma. "01" is the complete number 0 followed by surplus text, hence
  // the error about the end after the value.
  const rejectCase cases[] = {
      {"", "syntax error at offset 0: expected a value, found end of input"},
      {"   ", "syntax error at offset 3: expected a value, found end of input"},
      {"[1,]", "syntax error at offset 3: expected a value, found ']'"},
      {"[1 2]", "syntax error at offset 3: expected ',' or ']', found '2'"},
      {"{\"a\" 1}", "syntax error at offset 5: expected ':', found '1'"},
      {"{\"a\":1,}", "syntax error at offset 7: expected a member name, found '}'"},
      {"{1:2}", "syntax error at offset 1: expected a member name, found '1'"},
      {"{\"a\":1", "syntax error at offset 6: expected ',' or '}', found end of input"},
      {"[] []", "syntax error at offset 3: expected the end after the value, found '['"},
      {"nul", "syntax error at offset 3: expected the literal null, found end of input"},
      {"[trUe]", "syntax error at offset 3: expected the literal true, found 'U'"},
      {"True", "syntax error at offset 0: expected a value, found 'T'"},
      {"01", "syntax error at offset 1: expected the end after the value, found '1'"},
      {"1.", "syntax error at offset 2: expected a digit, found end of input"},
      {"-", "syntax error at offset 1: expected a digit, found end of input"},
      {"1e", "syntax error at offset 2: expected a digit, found end of input"},
      {"+1", "syntax error at offset 0: expected a value, found '+'"},
      {"\"abc", "syntax error at offset 4: expected '\"', found end of input"},
      {"\"a\tb\"", "syntax error at offset 2: expected a string character, found byte 0x09"},
      {"\"a\nb\"", "syntax error at offset 2: expected a string character, found byte 0x0a"},
      {"\"\\x\"", "syntax error at offset 2: expected an escape, found 'x'"},
      {"\"\\u12g4\"", "syntax error at offset 5: expected a hexadecimal digit, found 'g'"},
      {"'a'", "syntax error at offset 0: expected a value, found byte 0x27"},
      // Only space, tab, line feed and carriage return are white space.
      {"\f1", "syntax error at offset 0: expected a value, found byte 0x0c"},
      {"1\xC2\xA0", "syntax error at offset 1: expected the end after the value, found byte 0xc2"},
      {"\xEF\xBB\xBF{}", "syntax error at offset 0: expected a value, found byte 0xef"},
      {std::string("[1]\0", 4),
       "syntax error at offset 3: expected the end after the value, "
       "found byte 0x00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_ERROR(document::parse(c.source), c.message);
    // Validation builds no document to return, yet it must stop at the same place with the same
    // words, so that callers can use either function.
    EXPECT_ERROR(document::validate(c.source), c.message);
  }
}

// Repeats open, then inner, then close. The depth counts repetitions and not nesting levels: an
// open text such as [{"k": adds two levels each time, so its caller passes half the limit.
std::string nested(std::size_t depth, std::string_view open, std::string_view close,
                   std::string_view inner = "") {
  std::string s;
  s.reserve(depth * (open.size() + close.size()) + inner.size());
  for (std::size_t i = 0; i < depth; ++i) s += open;
  s += inner;
  for (std::size_t i = 0; i < depth; ++i) s += close;
  return s;
}

TEST(JsonReader, NestingUpToTheLimitIsAccepted) {
  // All three texts reach exactly maxNesting levels. Innermost arrays may stay empty, but an
  // object needs a value after its colon, hence the inner "1" and "null".
  for (const auto& source : {nested(maxNesting, "[", "]"), nested(maxNesting, "{\"a\":", "}", "1"),
                             nested(maxNesting / 2, "[{\"k\":", "}]", "null")}) {
    auto doc = document::parse(source);
    ASSERT_OK(doc);
    EXPECT_EQ(doc->root().raw().size(), source.size());
    EXPECT_OK(document::validate(source));
  }
}

TEST(JsonReader, NestingBeyondTheLimitIsRejected) {
  // The limit is 10000 levels, so the bracket that breaks it is number 10001, which stands at
  // offset 10000 when counting from 0.
  const std::string expected = "syntax error at offset 10000: nesting deeper than 10000 levels";
  EXPECT_ERROR(document::parse(nested(maxNesting + 1, "[", "]")), expected);
  EXPECT_ERROR(document::validate(nested(maxNesting + 1, "[", "]")), expected);
  // Far deeper input fails the same way instead of exhausting the stack.
  EXPECT_ERROR(document::parse(nested(1000000, "[", "]")), expected);
  // These brackets are never closed. The expected message is still the one about nesting, which
  // shows that the reader stops at the limit and does not run on to the end of input.
  EXPECT_ERROR(document::parse(std::string(1000000, '[')), expected);
}

TEST(JsonReader, ValuesKeepTheirExactSourceSpans) {
  const std::string source =
      " [ 1.50 ,\n{ \"k\\u0041\" : [ true ] , \"k\" :null} , \"x\\n\" ,[ ] ] ";
  auto doc = document::parse(source);
  ASSERT_OK(doc);
  auto elements = doc->root().elements();
  ASSERT_EQ(elements.size(), 4u);
  EXPECT_EQ(elements[0].raw(), "1.50");
  EXPECT_EQ(elements[1].raw(), "{ \"k\\u0041\" : [ true ] , \"k\" :null}");
  EXPECT_EQ(elements[2].raw(), "\"x\\n\"");
  EXPECT_EQ(elements[3].raw(), "[ ]");
  EXPECT_TRUE(elements[3].elements().empty());

  auto members = elements[1].members();  // in order, duplicates kept, keys decoded
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0].key, "kA");
  EXPECT_EQ(members[0].val.raw(), "[ true ]");
  EXPECT_TRUE(members[0].val.elements()[0].boolean());
  EXPECT_EQ(members[1].key, "k");
  EXPECT_TRUE(members[1].val.isNull());
  EXPECT_EQ(elements[2].text(), "x\n");
}

TEST(JsonReader, ArrayElementsAreTheSpansOfTheParsedElements) {
  // The sixth text puts brackets, commas, an escaped quote and an escaped backslash inside
  // strings. A scan that counted brackets without tracking strings and their escapes would split
  // it in the wrong places.
  for (std::string_view source : {
           "[]",
           " [ ] ",
           "[1]",
           "[ 1.50 ,-2e+3,\n0 ]",
           "[true,false,null]",
           "[\"]\",\"[\",\"\\\"],\",\"\\\\\"]",
           "[{\"a\":[1,{\"b\":\"}\"}]},[[],[[]]],\"\"]",
           "\t[\r\n{ } ,\t[ ] , \"x\" ]\n",
       }) {
    auto doc = document::parse(source);
    ASSERT_OK(doc);
    std::vector<std::string_view> spans;
    for (const value& e : doc->root().elements()) spans.push_back(e.raw());
    // Views compare by content here, so equal text passes even if the two sides were to point into
    // different buffers.
    EXPECT_EQ(arrayElements(source), spans) << source;
  }
}

TEST(JsonReader, AccessorsOfAnotherKindGiveEmptyResults) {
  auto doc = document::parse("[\"s\", 1, false, {}]");
  ASSERT_OK(doc);
  // Calling an accessor that does not fit the value's kind is allowed and gives an empty or false
  // result. A caller that must tell a real false from a value of another kind has to check type()
  // first: the string e[0] and the literal e[2] both give false.
  auto e = doc->root().elements();
  EXPECT_TRUE(e[0].elements().empty());
  EXPECT_TRUE(e[0].members().empty());
  EXPECT_FALSE(e[0].boolean());
  EXPECT_EQ(e[1].text(), "");
  EXPECT_FALSE(e[2].boolean());
  EXPECT_TRUE(e[3].members().empty());
  EXPECT_TRUE(doc->root().members().empty());
}

TEST(JsonReader, ValuesStayValidWhenTheDocumentMoves) {
  const std::string source = "{\"a\":[\"b\"]}";
  auto parsed = document::parse(source);
  ASSERT_OK(parsed);
  // Taken before the move and read after it. A value must keep reaching its nested elements once
  // the document has a new owner, so moving may not relocate or drop what values refer to.
  value v = parsed->root().members()[0].val;
  document moved = std::move(*parsed);
  EXPECT_EQ(v.elements()[0].text(), "b");
  EXPECT_EQ(moved.root().raw(), source);
}

struct textCase {
  std::string source;  // a JSON string
  std::string text;    // its decoded text
};

TEST(JsonReader, StringsDecodeEscapesAndReplaceWhatIsNotUnicode) {
  const textCase cases[] = {
      {R"("plain")", "plain"},
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {R"("\u0041\u00e9\u20AC")", "A\xC3\xA9\xE2\x82\xAC"},
      {R"("\u0000")", std::string(1, '\0')},
      {"\"caf\xC3\xA9 \xF0\x9F\x98\x80\"", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
      // A surrogate pair makes one character.
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {R"("\uD834\uDD1E")", "\xF0\x9D\x84\x9E"},
      // Unpaired surrogates become U+FFFD each.
      {R"("\ud800")", fffd},
      {R"("a\ud800b")", "a" + fffd + "b"},
      {R"("\udc00")", fffd},
      {R"("\ude00\ud83d")", fffd + fffd},
      {R"("\ud800\u0041")", fffd + "A"},
      {R"("\ud800\ud800\udc00")", fffd + "\xF0\x90\x80\x80"},
      {R"("\ud800\n")", fffd + "\n"},
      // Each byte that is not part of valid UTF-8 becomes U+FFFD.
      {"\"\xFF\"", fffd},
      {"\"a\xE9z\"", "a" + fffd + "z"},
      {"\"\xC0\xAF\"", fffd + fffd},                        // overlong
      {"\"\xED\xA0\x80\"", fffd + fffd + fffd},             // encoded surrogate
      {"\"\xE2\x82\"", fffd + fffd},                        // truncated
      {"\"\xF4\x90\x80\x80\"", fffd + fffd + fffd + fffd},  // beyond U+10FFFF
      {"\"\x80\\n\"", fffd + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    auto doc = document::parse(c.source);
    ASSERT_OK(doc);
    EXPECT_EQ(doc->root().text(), c.text);
    // Replacement affects the decoded text alone; the span still shows the original escapes and
    // invalid bytes.
    EXPECT_EQ(doc->root().raw(), c.source);
  }
}

TEST(JsonReader, MemberKeysAreDecodedLikeStrings) {
  auto doc = document::parse("{\"\\ud800\":1,\"\xFF\":2,\"\\u0066ile\":3}");
  ASSERT_OK(doc);
  auto members = doc->root().members();
  ASSERT_EQ(members.size(), 3u);
  // The first two keys differ in the source, an unpaired surrogate and a stray byte, but decode to
  // the same text. They remain two members, so a decoded key need not be unique within an object.
  EXPECT_EQ(members[0].key, fffd);
  EXPECT_EQ(members[1].key, fffd);
  EXPECT_EQ(members[2].key, "file");
}

}  // namespace
}  // namespace carve::json
