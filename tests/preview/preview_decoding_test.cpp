/*
 * Runs decodePreviewHunks on literal preview texts and checks how each one ends: as decoded hunks
 * beside a parallel list of raw element texts, as no hunks with that list absent, or as an error.
 * Errors come in two kinds. Blank output and a badly typed element are plain, while text that is
 * not a single array or null is undecodable and carries the trimmed output. Successful results
 * view into the text they were decoded from, so tests that look at hunks keep that text in a named
 * string or a table until they are done.
 */
#include "preview/preview_decoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace carve {
namespace {

// Raw is the element exactly as it stands in the preview, with its escapes, spacing and invalid
// bytes, while File and Anchor are the decoded values. It is compared with both the hunk's own Raw
// and the entry at the same index in rawHunks.
struct expectedHunk {
  std::string File;
  std::string Anchor;
  std::string Raw;
};

struct decodeCase {
  std::string name;
  std::string preview;
  std::vector<expectedHunk> hunks;
};

TEST(DecodePreviewHunks, DecodesEachElementWithItsRawText) {
  const decodeCase cases[] = {
      {"empty array", " [ ]\n", {}},
      {"file, anchor and further members",
       "[{\"file\": \"a.txt\", \"anchor\": \"@@ -1 +1 @@\", \"lines\": \"1-3\"}]",
       {{"a.txt", "@@ -1 +1 @@",
         "{\"file\": \"a.txt\", \"anchor\": \"@@ -1 +1 @@\", \"lines\": \"1-3\"}"}}},
      {"escapes decoded in File, kept in Raw",
       R"([ {"file":"d\u00e9j\u00e0\/x\n.c" ,"anchor" :"a\"b"} ])",
       {{"d\xC3\xA9j\xC3\xA0/x\n.c", "a\"b",
         R"({"file":"d\u00e9j\u00e0\/x\n.c" ,"anchor" :"a\"b"})"}}},
      {"names matched under case folding",
       R"([{"FILE":"x","Anchor":"y"}, {"fI\u017fe":"long s"}])",
       {{"x", "y", R"({"FILE":"x","Anchor":"y"})"}, {"", "", R"({"fI\u017fe":"long s"})"}}},
      {"kelvin sign folds to k",
       "[{\"\xE2\x84\xAA\":1,\"file\":\"f\"}]",
       {{"f", "", "{\"\xE2\x84\xAA\":1,\"file\":\"f\"}"}}},
      {"the later string wins, null keeps",
       R"([{"file":"first","file":"second","anchor":"a","ANCHOR":null}])",
       {{"second", "a", R"({"file":"first","file":"second","anchor":"a","ANCHOR":null})"}}},
      {"null only",
       R"([{"file":null,"anchor":null}])",
       {{"", "", R"({"file":null,"anchor":null})"}}},
      {"other members of any kind are skipped, Raw included",
       R"([{"Raw":5,"lines":[1,{"x":true}],"file":"f","extra":{"file":1}}])",
       {{"f", "", R"({"Raw":5,"lines":[1,{"x":true}],"file":"f","extra":{"file":1}})"}}},
      {"element null and an object without the members",
       "[null, {}, {\"other\":\"x\"}]",
       {{"", "", "null"}, {"", "", "{}"}, {"", "", "{\"other\":\"x\"}"}}},
      {"invalid UTF-8 and lone surrogates become U+FFFD",
       "[{\"file\":\"a\xFF\",\"anchor\":\"\\ud800\"}]",
       {{"a\xEF\xBF\xBD", "\xEF\xBF\xBD", "{\"file\":\"a\xFF\",\"anchor\":\"\\ud800\"}"}}},
      {"Unicode white space around the output is trimmed",
       "\xC2\xA0\n\t[{\"file\":\"f\"}]\xE2\x80\xA8\r\n",
       {{"f", "", "{\"file\":\"f\"}"}}},
      {"a file name that is only white space stays as written",
       R"([{"file":"  "}])",
       {{"  ", "", R"({"file":"  "})"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoded = decodePreviewHunks(c.preview);
    ASSERT_OK(decoded);
    // An empty array must still give a list, if an empty one; an absent list is the mark of a null
    // preview. The check also has to come before the list is dereferenced below.
    ASSERT_TRUE(decoded->rawHunks.has_value());
    // Both sizes are asserted, not just expected, because the loop indexes the two lists by the
    // expected count and would run past a shorter one.
    ASSERT_EQ(decoded->hunks.size(), c.hunks.size());
    ASSERT_EQ(decoded->rawHunks->size(), c.hunks.size());
    for (std::size_t i = 0; i < c.hunks.size(); ++i) {
      EXPECT_EQ(decoded->hunks[i].File, c.hunks[i].File);
      EXPECT_EQ(decoded->hunks[i].Anchor, c.hunks[i].Anchor);
      EXPECT_EQ(decoded->hunks[i].Raw, c.hunks[i].Raw);
      EXPECT_EQ((*decoded->rawHunks)[i], c.hunks[i].Raw);
    }
  }
}

// Only a literal true marks a change left staged; any other value of the
// member, or none, is an ordinary hunk.
TEST(DecodePreviewHunks, StagedIsTrueOnlyForALiteralTrue) {
  // The string "true" in the third element is accepted and read as not staged, whereas a value of
  // the wrong type for file or anchor fails the whole preview. The null element yields a hunk too,
  // hence five flags for five elements.
  const std::string preview =
      R"([{"file":"a","anchor":"1","staged":true},{"file":"b","anchor":"2"},)"
      R"({"file":"c","anchor":"3","staged":"true"},{"file":"d","anchor":"4","staged":false},)"
      R"(null])";
  const auto decoded = decodePreviewHunks(preview);
  ASSERT_OK(decoded);
  std::vector<bool> staged;
  for (const previewHunk& h : decoded->hunks) staged.push_back(h.Staged);
  EXPECT_EQ(staged, (std::vector<bool>{true, false, false, false, false}));
}

TEST(DecodePreviewHunks, NullPreviewGivesNoHunksAndAbsentRawList) {
  // White space around null is trimmed first. The absent list is what lets a caller tell null from
  // [], since both give zero hunks.
  auto decoded = decodePreviewHunks("\n null \n");
  ASSERT_OK(decoded);
  EXPECT_TRUE(decoded->hunks.empty());
  EXPECT_FALSE(decoded->rawHunks.has_value());
}

TEST(DecodePreviewHunks, ResultsViewIntoThePreviewText) {
  const std::string preview = "[{\"file\":\"a\"},null]";
  auto decoded = decodePreviewHunks(preview);
  ASSERT_OK(decoded);
  const char* begin = preview.data();
  const char* end = begin + preview.size();
  for (std::string_view raw : *decoded->rawHunks)
    EXPECT_TRUE(raw.data() >= begin && raw.data() + raw.size() <= end);
  // Compares addresses, not text: a hunk's Raw and its entry in the raw list must start at the
  // same byte of the preview, which two equal copies would not.
  EXPECT_EQ(decoded->hunks[0].Raw.data(), (*decoded->rawHunks)[0].data());
}

TEST(DecodePreviewHunks, EmptyOutputIsAPlainError) {
  // The last text is U+00A0 followed by U+3000, so output made of Unicode white space counts as
  // empty just as ASCII blanks do.
  for (const std::string preview : {"", " \n\t\r ", "\xC2\xA0\xE3\x80\x80"}) {
    auto decoded = decodePreviewHunks(preview);
    EXPECT_ERROR(decoded, "hunkle preview returned empty output");
    EXPECT_EQ(decoded.error().kind(), errorKind::plain);
  }
}

// The raw text of the error loses outer white space and nothing else: " 42 " gives "42", and a
// leading byte order mark stays and makes the text invalid. The last row nests 10001 arrays, one
// more than the accepted depth.
TEST(DecodePreviewHunks, AnythingButOneArrayOrNullIsInvalidPreviewJSON) {
  const std::pair<std::string, std::string> cases[] = {
      // {output, Raw of the error: the trimmed output}
      {"{\"file\":\"a\"}", "{\"file\":\"a\"}"},
      {"\"text\"", "\"text\""},
      {" 42 ", "42"},
      {"true", "true"},
      {"[] trailing", "[] trailing"},
      {"[{\"file\":\"a\"}]\n[{\"file\":\"b\"}]\n", "[{\"file\":\"a\"}]\n[{\"file\":\"b\"}]"},
      {"error: not a git repository\nfatal: stop", "error: not a git repository\nfatal: stop"},
      {"[{\"file\":\"a\",}]", "[{\"file\":\"a\",}]"},
      {"[\"unterminated]", "[\"unterminated]"},
      {"\xEF\xBB\xBF[]", "\xEF\xBB\xBF[]"},
      {"[1,\n2,\n", "[1,\n2,"},
      {std::string(10000 + 1, '[') + std::string(10000 + 1, ']'),
       std::string(10000 + 1, '[') + std::string(10000 + 1, ']')},
  };
  for (const auto& [preview, raw] : cases) {
    // Cut to 40 bytes because the deeply nested row is 20002 bytes long and would flood the trace.
    SCOPED_TRACE(preview.substr(0, 40));
    auto decoded = decodePreviewHunks(preview);
    EXPECT_ERROR(decoded, "invalid preview JSON");
    EXPECT_EQ(decoded.error().kind(), errorKind::undecodable);
    EXPECT_EQ(decoded.error().raw(), raw);
  }
}

TEST(DecodePreviewHunks, NestingUpToTheLimitIsAccepted) {
  // 10000 levels in all: the array and 9999 inside one member.
  std::string preview = "[{\"lines\":";
  // The outer array and the object are two levels, and 9998 more arrays make 10000. Changing the
  // limit means changing this count together with the 10001 in the table of invalid texts.
  preview += std::string(9998, '[') + std::string(9998, ']') + "}]";
  auto decoded = decodePreviewHunks(preview);
  ASSERT_OK(decoded);
  EXPECT_EQ(decoded->hunks.size(), 1u);
}

// Elements are counted from 1, so the 7 after one good object is hunk 2. A member is named in its
// decoded spelling but with its own case, as "FILE" shows. A repeated member is checked every
// time: a good first file does not excuse a numeric second one. In the last row the first name
// decodes to file plus a newline, which matches nothing and is skipped; the second decodes to file
// and fails.
TEST(DecodePreviewHunks, ABadElementFailsTheWholePreviewWithItsOwnError) {
  const std::pair<std::string, std::string> cases[] = {
      {R"([{"file":"a"}, 7])", "hunk 2 must be an object, not a number"},
      {R"(["a.txt"])", "hunk 1 must be an object, not a string"},
      {R"([true])", "hunk 1 must be an object, not a boolean"},
      {R"([[{"file":"a"}]])", "hunk 1 must be an object, not an array"},
      {R"([{"file":1}])", "hunk 1: member \"file\" must be a string, not a number"},
      {R"([{"file":"a"},{},{"FILE":false}])",
       "hunk 3: member \"FILE\" must be a string, not a boolean"},
      {R"([{"anchor":["x"]}])", "hunk 1: member \"anchor\" must be a string, not an array"},
      {R"([{"Anchor":{"a":1}}])", "hunk 1: member \"Anchor\" must be a string, not an object"},
      {R"([{"file":"a","file":2}])", "hunk 1: member \"file\" must be a string, not a number"},
      {"[{\"fil\\u0065\\n\":1,\"fil\\u0065\":1}]",
       "hunk 1: member \"file\" must be a string, not a number"},
  };
  for (const auto& [preview, message] : cases) {
    SCOPED_TRACE(preview);
    auto decoded = decodePreviewHunks(preview);
    EXPECT_ERROR(decoded, message);
    // The text is valid JSON here, so the error is not of the undecodable kind, and it wraps no
    // underlying cause.
    EXPECT_EQ(decoded.error().kind(), errorKind::plain);
    EXPECT_EQ(decoded.error().cause(), nullptr);
  }
}

}  // namespace
}  // namespace carve
