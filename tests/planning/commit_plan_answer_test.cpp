// The answer side of requestCommitPlan, through a fake HTTP client: decoding
// the reply, choosing the content and reading the commit plan out of it.
#include <gtest/gtest.h>

#include "json/json.h"
#include "planning/commit_plan.h"
#include "planning/plan_json.h"
#include "support/fake_http_client.h"
#include "support/test_support.h"

namespace carve {

// Readable failure output for plans (internal to this test file).
static void PrintTo(const proposedCommit& c, std::ostream* os) {
  *os << "{Message=\"" << c.Message << "\", " << c.Changes.size() << " changes:";
  // Bars separate the fields, which makes empty ones and surrounding spaces visible in a failure.
  for (const auto& ch : c.Changes)
    *os << " {" << ch.File << "|" << ch.Lines << "|" << ch.Anchor << "}";
  *os << "}";
}

namespace {

using testing::answer;
using testing::fakeHttpClient;

// A reply whose only choice carries `content`.
std::string replyWithContent(std::string_view content) {
  std::string body = R"({"id":"x","choices":[{"index":0,"message":{"role":"assistant","content":)";
  // The content is itself text, often JSON, and travels as a string inside the reply. Writing it
  // through writeString escapes its quotes and line breaks, so that malformed content still sits
  // in a well-formed body.
  json::writeString(body, content);
  body += R"(},"finish_reason":"stop"}],"usage":{"total_tokens":3}})";
  return body;
}

// Runs one request against a fresh client scripted with a single reply, so no state passes from
// one case to the next. The remaining arguments are fixed, which leaves the status and the body to
// decide the outcome.
result<std::vector<proposedCommit>> planFor(std::string body, int status = 200) {
  fakeHttpClient client;
  client.script(answer(status, std::move(body)));
  return requestCommitPlan(client, {.baseURL = "https://api.example.test"}, "k",
                           std::vector<std::string_view>{"{}"}, {});
}

// Takes the expected syntax error from the reader itself, so these tests follow its wording.
// Should a text parse after all, the placeholder makes the comparison with an error message fail.
std::string readerText(std::string_view source) {
  auto doc = json::document::parse(source);
  return doc ? std::string("(parsed)") : doc.error().message();
}

TEST(CommitPlanAnswer, FailsWhenTheReplyIsNotAChatResponse) {
  const std::string prefix = "failed to parse DeepSeek API response: ";
  // Text that is not JSON gives the reader's syntax error; JSON of the wrong shape gives a path
  // and the kind found. All choices are decoded, so a bad second choice fails the reply even
  // though the first one is usable. Paths use the schema's spelling even when the reply wrote
  // Choices or MESSAGE.
  const std::pair<std::string, std::string> rows[] = {
      {"", prefix + readerText("")},
      {"{\"choices\":[]} x", prefix + readerText("{\"choices\":[]} x")},
      {"<html>busy</html>", prefix + readerText("<html>busy</html>")},
      {"\"text\"", prefix + "expected an object, found a string"},
      {"[]", prefix + "expected an object, found an array"},
      {R"({"choices":{"message":{}}})", prefix + "choices: expected an array, found an object"},
      {R"({"choices":[{"message":{"content":5}}]})",
       prefix + "choices[0].message.content: expected a string, found a number"},
      {R"({"choices":[{"message":{"role":true,"content":"[]"}}]})",
       prefix + "choices[0].message.role: expected a string, found true"},
      {R"({"choices":[{"message":{"content":"[]"}},{"message":"hello"}]})",
       prefix + "choices[1].message: expected an object, found a string"},
      {R"({"choices":[7]})", prefix + "choices[0]: expected an object, found a number"},
      {R"({"Choices":[{"MESSAGE":{"Content":false}}]})",
       prefix + "choices[0].message.content: expected a string, found false"},
  };
  for (const auto& [body, want] : rows) EXPECT_ERROR(planFor(body), want);
}

TEST(CommitPlanAnswer, ReadsASuccessStatusWhateverItsCode) {
  EXPECT_OK(planFor(replyWithContent("[]"), 201));
  // The status 204 is not refused for its code; the call fails because an empty body is not a JSON
  // value.
  EXPECT_ERROR(planFor("", 204), "failed to parse DeepSeek API response: " + readerText(""));
}

TEST(CommitPlanAnswer, FailsWithoutChoices) {
  // A null body or a null list counts as empty and not as a mismatch, so these replies decode and
  // then fail for want of a choice.
  for (std::string body : {R"({"choices":[]})", R"({"choices":null})", R"({"id":"x"})", "null",
                           " null\n", R"({"choices":[],"choices":null})"})
    EXPECT_ERROR(planFor(body), "DeepSeek API returned no choices");
}

TEST(CommitPlanAnswer, RefusesContentThatIsNotACommitPlanWithTheTrimmedContent) {
  // The content must be a plan as a whole: code fences, a leading sentence or trailing words are
  // not stripped. Trimming covers Unicode spaces such as U+00A0 and U+3000, and the error carries
  // the trimmed content. The last row has 10001 levels, one over the reader's limit, yet the reply
  // around it parses because the brackets are inside a string.
  const std::pair<std::string, std::string> rows[] = {
      {"```json\n[{\"message\":\"m\"}]\n```", "```json\n[{\"message\":\"m\"}]\n```"},
      {"  Here is the plan: []\n", "Here is the plan: []"},
      {"[] and more", "[] and more"},
      {"", ""},
      {" \n\t\u00a0\u3000", ""},
      {R"({"commits":[{"message":"m"}]})", R"({"commits":[{"message":"m"}]})"},
      {R"([{"message":"m","changes":[{"file":"f","lines":5}]}])",
       R"([{"message":"m","changes":[{"file":"f","lines":5}]}])"},
      {R"([{"message":["m"]}])", R"([{"message":["m"]}])"},
      {R"([{"changes":{"file":"f"}}])", R"([{"changes":{"file":"f"}}])"},
      {R"(["m"])", R"(["m"])"},
      {"[{\"message\":\"m\",}]", "[{\"message\":\"m\",}]"},
      {std::string(10001, '[') + std::string(10001, ']'),
       std::string(10001, '[') + std::string(10001, ']')},
  };
  for (const auto& [content, raw] : rows) {
    auto plan = planFor(replyWithContent(content));
    ASSERT_FALSE(plan.has_value()) << content;
    EXPECT_EQ(plan.error().message(), "invalid model JSON");
    EXPECT_EQ(plan.error().kind(), errorKind::undecodable);
    EXPECT_EQ(plan.error().raw(), raw);
    // The reader's syntax error or the decoder's mismatch is not attached as a cause; the raw
    // content is what the caller gets to see.
    EXPECT_EQ(plan.error().cause(), nullptr);
  }
}

TEST(CommitPlanAnswer, GivesAnEmptyPlanForAnEmptyArrayOrNull) {
  // An empty plan is a success, unlike empty content, which is refused above. The third text
  // relies on trimming before parsing, since the reader itself does not accept U+00A0 or U+2028 as
  // white space.
  for (std::string content : {"[]", "null", "\u00a0 [ ]\n\u2028"}) {
    auto plan = planFor(replyWithContent(content));
    ASSERT_OK(plan);
    EXPECT_TRUE(plan->empty()) << content;
  }
}

TEST(CommitPlanAnswer, DecodesThePlanByTheRecordRules) {
  struct row {
    const char* name;
    std::string content;
    std::vector<proposedCommit> want;
  };
  const row rows[] = {
      {"plain plan with white space and NBSP around it",
       "\u00a0\n[{\"message\":\"Add a\\n\\nBody \\u00e9\",\"changes\":[{\"file\":\" a.txt \","
       "\"lines\":\"1-3\",\"anchor\":\"@@ -1 +1 @@\"},{\"file\":\"new.txt\",\"lines\":\"\","
       "\"anchor\":\"\"}]}]\u00a0 ",
       {{"Add a\n\nBody \u00e9", {{" a.txt ", "1-3", "@@ -1 +1 @@"}, {"new.txt", "", ""}}}}},
      {"null and missing members leave fields empty",
       R"([{"message":null,"changes":[{"file":"f","lines":null}]},{"changes":null}])",
       {{"", {{"f", "", ""}}}, {"", {}}}},
      {"a null element is an empty commit in its place",
       R"([{"message":"a"},null,{"message":"b"}])",
       {{"a", {}}, {"", {}}, {"b", {}}}},
      {"keys match ignoring case",
       R"([{"Message":"m","CHANGES":[{"FILE":"f","Lines":"2","aNcHoR":"x"}]}])",
       {{"m", {{"f", "2", "x"}}}}},
      {"unknown members are skipped at any depth whatever their type",
       R"([{"message":"m","extra":{"deep":[1,{"x":[[[]]]}]},"Raw":5,)"
       R"("changes":[{"file":"f","hunk":{"lines":7},"why":[true]}]}])",
       {{"m", {{"f", "", ""}}}}},
      {"a later member wins unless it is null",
       R"([{"message":"a","message":null,"changes":[{"file":"x"}],"changes":[{"file":"y"}]},)"
       R"({"message":"b","MESSAGE":"c"}])",
       {{"a", {{"y", "", ""}}}, {"c", {}}}},
      {"invalid UTF-8 and lone surrogates become U+FFFD",
       "[{\"message\":\"a\xff\\ud800z\"}]",
       {{"a\ufffd\ufffdz", {}}}},
  };
  for (const row& r : rows) {
    auto plan = planFor(replyWithContent(r.content));
    ASSERT_OK(plan);
    EXPECT_EQ(*plan, r.want) << r.name;
  }
}

TEST(CommitPlanAnswer, UsesOnlyTheFirstChoice) {
  std::string body =
      R"({"choices":[{"message":{"role":"assistant","content":"[{\"message\":\"first\"}]"}},)"
      R"({"message":{"role":"assistant","content":"[{\"message\":\"second\"}]"}}]})";
  auto plan = planFor(body);
  ASSERT_OK(plan);
  ASSERT_EQ(plan->size(), 1u);
  // Both choices hold a valid plan of one commit, so the message shows which one was used, and the
  // size above shows that they were not joined.
  EXPECT_EQ(plan->front().Message, "first");

  // A first choice without content is empty content, whatever the second says.
  auto empty = planFor(R"({"choices":[{"message":null},{"message":{"content":"[]"}}]})");
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error().kind(), errorKind::undecodable);
  EXPECT_EQ(empty.error().raw(), "");
}

}  // namespace
}  // namespace carve
