// The request side of requestCommitPlan, through a fake HTTP client: the exact
// bytes sent, the headers, the URL, and every failure before the answer is
// decoded.
#include "planning/commit_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "json/json.h"
#include "planning/plan_json.h"
#include "planning/prompts.h"
#include "support/fake_environment.h"
#include "support/fake_http_client.h"
#include "support/test_support.h"

namespace carve {
namespace {

using testing::answer;
using testing::fakeHttpClient;
using testing::readFailure;
using testing::sendFailure;
using rawList = std::optional<std::vector<std::string_view>>;

// The least that decodes as a plan: the message content is a string that itself holds an empty
// JSON array. It lets tests of the request side expect success.
constexpr std::string_view okBody =
    R"({"choices":[{"message":{"role":"assistant","content":"[]"}}]})";

planningEndpoint testEndpoint() {
  return {.baseURL = "https://api.example.test"};
}

// The whole request body around the user message's content, written here by
// hand as it must reach the service.
std::string bodyWithUserContent(std::string_view escapedUserContent) {
  // systemPrompt goes in as it stands, so the comparison holds only while it has no character that
  // JSON escapes. In the raw string below, \n\n is four characters: the prefix's two line breaks
  // in escaped form.
  std::string body = R"({"model":"deepseek-v4-flash","messages":[{"role":"system","content":")";
  body += systemPrompt;
  body += R"("},{"role":"user","content":"Group these git changes into logical, discrete commits )"
          R"(and return the required JSON array only.\n\n)";
  body += escapedUserContent;
  body += R"("}],"temperature":0.2})";
  return body;
}

// Any edit to a prompt must be matched here. The 97 bytes of the prefix are 95 of text and two
// line breaks, which set the plan JSON apart from the instruction.
TEST(CommitPlanPrompts, HaveTheirFixedSizes) {
  EXPECT_EQ(systemPrompt.size(), 548u);
  EXPECT_EQ(std::count(systemPrompt.begin(), systemPrompt.end(), '`'), 20);
  EXPECT_EQ(systemPrompt.find('\n'), std::string_view::npos);
  EXPECT_EQ(userPromptPrefix.size(), 97u);
  EXPECT_TRUE(userPromptPrefix.ends_with("only.\n\n"));
}

TEST(CommitPlanRequest, SendsHunksCompactedAndEscapedTwice) {
  // A hunk as the hunk tool might print it: spaced out over lines, with
  // <, >, &, a raw U+2028, escapes and a number text that must all survive.
  const std::string hunk =
      "{ \"file\" : \"a<b>&c.txt\",\n  \"anchor\": \"@@ -1 +1 @@\",\r\n\t\"n\": 1.50e+2,\n"
      "  \"note\": \"tab\\there \xe2\x80\xa8 \\u00e9 \\\"q\\\"\", \"more\": [ true , null ] }";
  const std::vector<std::string> untracked = {"new&file.txt", "bad\xff.txt", "line\nbreak",
                                              "caf\u00e9\x7f"};
  fakeHttpClient client;
  client.script(answer(200, std::string(okBody)));
  ASSERT_OK(requestCommitPlan(client, testEndpoint(), "k", rawList{{hunk}}, untracked));

  ASSERT_EQ(client.requests().size(), 1u);
  // planJSON: {"hunks":[{"file":"a\u003cb\u003e\u0026c.txt",...}],"untracked_files":[...]}
  // and then once more escaped as a JSON string.
  EXPECT_EQ(client.requests()[0].body,
            bodyWithUserContent(
                R"({\"hunks\":[{\"file\":\"a\\u003cb\\u003e\\u0026c.txt\",)"
                R"(\"anchor\":\"@@ -1 +1 @@\",\"n\":1.50e+2,)"
                R"(\"note\":\"tab\\there \\u2028 \\u00e9 \\\"q\\\"\",\"more\":[true,null]}],)"
                R"(\"untracked_files\":[\"new\\u0026file.txt\",\"bad\\ufffd.txt\",)"
                R"(\"line\\nbreak\",\"caf)"
                "\u00e9\x7f"
                R"(\"]})"));
}

TEST(CommitPlanRequest, WritesTheHunkListAndUntrackedFilesByTheirState) {
  struct row {
    const char* name;
    // Three states matter: hunks to send, an empty list, written as [], and no list at all,
    // written as null.
    rawList hunks;
    std::vector<std::string> untracked;
    std::string userJSON;  // planJSON as it stands inside the body
  };
  // The second row names the empty vector, since rawList{} would hold no list and give null
  // instead of []. Hunks are always written, while an empty untracked list leaves its member out.
  const row rows[] = {
      {"hunks only: no untracked_files member",
       rawList{{R"({"file":"a"})", "null"}},
       {},
       R"({\"hunks\":[{\"file\":\"a\"},null]})"},
      {"no hunks left",
       rawList{std::vector<std::string_view>{}},
       {"x<y"},
       R"({\"hunks\":[],\"untracked_files\":[\"x\\u003cy\"]})"},
      {"null preview", std::nullopt, {"x"}, R"({\"hunks\":null,\"untracked_files\":[\"x\"]})"},
      {"hunk with inner white space only",
       rawList{{" \n[ 1 ,\t\"a b\" ]\n "}},
       {},
       R"({\"hunks\":[[1,\"a b\"]]})"},
  };
  for (const row& r : rows) {
    // A new client for each row, so that one request is the right count every time.
    fakeHttpClient client;
    client.script(answer(200, std::string(okBody)));
    ASSERT_OK(requestCommitPlan(client, testEndpoint(), "k", r.hunks, r.untracked));
    ASSERT_EQ(client.requests().size(), 1u);
    EXPECT_EQ(client.requests()[0].body, bodyWithUserContent(r.userJSON)) << r.name;
  }
}

TEST(CommitPlanRequest, TheBodyIsThePlanInputInsideTheChatRequest) {
  // Hunks and paths of raw bytes of every kind (invalid and cut UTF-8,
  // U+2028, escapes, controls): the body sent is the chat request whose user
  // message is the prefix followed by the plan JSON, escaped once more.
  const std::vector<std::string> atoms = {
      "a",        " ",    "\\n",  "\\\"",     "<",       "&",       "\xe2\x80\xa8",
      "\xe2\x80", "\xc3", "\xff", "\xc3\xa9", "\\u0000", "\\ud800", "\xf0\x9f\x98\x80",
      "\xf0\x9f"};
  // A fixed seed, so that a failing round comes up again on the next run.
  std::mt19937 rng(2026);
  // Gives 0 to most atoms. Each backslash atom is a complete JSON escape and no atom is a bare
  // quote, so any mix of them can stand between the quotes of a hunk's string and the hunk still
  // parses.
  auto text = [&](std::size_t most) {
    std::string t;
    for (std::size_t n = rng() % (most + 1); n > 0; --n) t += atoms[rng() % atoms.size()];
    return t;
  };
  for (int round = 0; round < 60; ++round) {
    std::vector<std::string> hunkTexts, untracked;
    // Between 0 and 5 hunks, with white space between their tokens that compacting has to remove,
    // while the spaces inside strings stay.
    for (std::size_t n = rng() % 6; n > 0; --n)
      hunkTexts.push_back("{ \"file\" : \"" + text(8) + "\",\n \"n\": [1 , \"" + text(4) + "\"] }");
    for (std::size_t n = rng() % 4; n > 0; --n)
      untracked.push_back(text(5));  // raw bytes: a line break or quote stays as it is
    // The escape atoms lose their backslash here: \n, two characters, becomes /n.
    std::for_each(untracked.begin(), untracked.end(),
                  [](std::string& p) { std::replace(p.begin(), p.end(), '\\', '/'); });
    rawList hunks;
    // Rounds 3, 10, 17 and so on to 59 have no list, which covers null as well as lists of any
    // length down to empty. The list holds views into hunkTexts, so those strings must stay
    // unchanged until the last comparison of the round.
    if (round % 7 != 3) hunks.emplace(hunkTexts.begin(), hunkTexts.end());

    fakeHttpClient client;
    client.script(answer(200, std::string(okBody)));
    ASSERT_OK(requestCommitPlan(client, testEndpoint(), "k", hunks, untracked));
    ASSERT_EQ(client.requests().size(), 1u);

    // The expected body is built in two steps from the public writers. writePlanInput puts the
    // prefix before the plan JSON without escaping the whole, and writeChatRequest then escapes
    // that text as a message. Escaping in both, or in neither, would break the match.
    planInput input{hunks, {untracked.begin(), untracked.end()}};
    auto userContent = writePlanInput(input, userPromptPrefix);
    ASSERT_OK(userContent);
    const chatRequest whole{.Model = std::string(modelName),
                            .Messages = {{.Role = "system", .Content = std::string(systemPrompt)},
                                         {.Role = "user", .Content = *userContent}},
                            .Temperature = modelTemperature};
    EXPECT_EQ(client.requests()[0].body, writeChatRequest(whole)) << "round " << round;
  }
}

TEST(CommitPlanRequest, PostsToChatCompletionsWithTheKeyAndDeadline) {
  fakeHttpClient client;
  client.script(answer(200, std::string(okBody)));
  // Both closing slashes must go before the path is added, while the port and /v1 stay.
  const planningEndpoint endpoint{.baseURL = "https://api.example.test:8443/v1//",
                                  .timeout = std::chrono::milliseconds(2500)};
  // The deadline is set at an unknown moment during the call, so the clock is read on both sides:
  // it must lie between before plus 2500 ms and after plus 2500 ms. A deadline counted from
  // another clock could not be compared so.
  const auto before = std::chrono::steady_clock::now();
  ASSERT_OK(requestCommitPlan(client, endpoint, "sk-secret", rawList{{"{}"}}, {}));
  const auto after = std::chrono::steady_clock::now();

  ASSERT_EQ(client.requests().size(), 1u);
  const testing::sentRequest& sent = client.requests()[0];
  EXPECT_EQ(sent.url, "https://api.example.test:8443/v1/chat/completions");
  // The exact count makes an added header fail the test too, and the indexes below fix the order.
  ASSERT_EQ(sent.headers.size(), 2u);
  EXPECT_EQ(sent.headers[0].name, "Authorization");
  EXPECT_EQ(sent.headers[0].value, "Bearer sk-secret");
  EXPECT_EQ(sent.headers[1].name, "Content-Type");
  EXPECT_EQ(sent.headers[1].value, "application/json");
  EXPECT_GE(sent.deadline, before + endpoint.timeout);
  EXPECT_LE(sent.deadline, after + endpoint.timeout);
}

TEST(CommitPlanRequest, TakesTheBaseURLFromTheEnvironment) {
  struct row {
    std::vector<std::pair<std::string, std::string>> vars;
    std::string url;
  };
  // An empty variable counts as unset. The scheme is matched without regard to case and sent in
  // lower case, while the host keeps its capitals. One closing slash is dropped, as the path
  // brings its own.
  const row rows[] = {
      {{}, "https://api.deepseek.com/chat/completions"},
      {{{"DEEPSEEK_BASE_URL", ""}}, "https://api.deepseek.com/chat/completions"},
      {{{"DEEPSEEK_BASE_URL", "https://127.0.0.1:9/"}}, "https://127.0.0.1:9/chat/completions"},
      {{{"DEEPSEEK_BASE_URL", "HTTPS://Example.test"}}, "https://Example.test/chat/completions"},
  };
  for (const row& r : rows) {
    testing::fakeEnvironment env;
    for (const auto& [name, value] : r.vars) env.set(name, value);
    const planningEndpoint endpoint = loadPlanningEndpoint(env);
    // The environment changes only the URL here; the timeout is the default in every row.
    EXPECT_EQ(endpoint.timeout, std::chrono::seconds(120));
    fakeHttpClient client;
    client.script(answer(200, std::string(okBody)));
    ASSERT_OK(requestCommitPlan(client, endpoint, "k", rawList{{"{}"}}, {}));
    EXPECT_EQ(client.requests().at(0).url, r.url);
  }
}

TEST(CommitPlanRequest, RefusesABaseURLThatIsNotPlainHttpsBeforeSending) {
  const std::pair<std::string, std::string> rows[] = {
      {"http://x", R"(base URL "http://x" is not https)"},
      {"api.deepseek.com", R"(base URL "api.deepseek.com" is not https)"},
      {"https://", R"(base URL "https://" has no host)"},
      {"https:///path", R"(base URL "https:///path" has no host)"},
      {"https://a b", R"(base URL "https://a b" holds white space or a control character)"},
      {"https://x/\n", "base URL \"https://x/\n\" holds white space or a control character"},
      {"https://x/?q=1", R"(base URL "https://x/?q=1" has a query or fragment)"},
      {"https://x#f", R"(base URL "https://x#f" has a query or fragment)"},
      {"https://api.deepseek.com@evil.test",
       R"(base URL "https://api.deepseek.com@evil.test" holds user information)"},
  };
  for (const auto& [base, why] : rows) {
    // No answer is scripted, because the refusal must come before the client is used.
    fakeHttpClient client;
    auto plan = requestCommitPlan(client, {.baseURL = base}, "k", rawList{{"{}"}}, {});
    EXPECT_ERROR(plan, "failed to create request: " + why);
    EXPECT_TRUE(client.requests().empty()) << base;
  }
}

TEST(CommitPlanRequest, RefusesARawHunkThatIsNotOneJSONValue) {
  for (std::string_view bad : {"", "{\"file\":", "{} {}", "[1,]"}) {
    // The writer is asked for its own complaint, so this test fixes only the text put before it
    // and does not repeat the parser's wording.
    std::string writerText;
    auto s = json::writeCompactRaw(writerText, bad);
    ASSERT_FALSE(s.has_value()) << bad;
    fakeHttpClient client;
    // The bad hunk comes second: a good one before it must not lead to a request with part of the
    // list.
    auto plan = requestCommitPlan(client, testEndpoint(), "k", rawList{{"{}", bad}}, {});
    EXPECT_ERROR(plan, "failed to encode planning input: " + s.error().message());
    EXPECT_TRUE(client.requests().empty()) << bad;
  }
}

TEST(CommitPlanRequest, ReportsTransportFailuresByStageKeepingTheCause) {
  struct row {
    testing::httpOutcome outcome;
    std::string want;
  };
  // The stage picks the wording: a failure to send reads "failed to call", and one after the
  // answer has begun reads "failed to read".
  const row rows[] = {
      {sendFailure("connection refused"), "failed to call DeepSeek API: connection refused"},
      {sendFailure(R"(invalid value for header "Authorization")"),
       R"(failed to call DeepSeek API: invalid value for header "Authorization")"},
      {sendFailure("stopped after 10 redirects"),
       "failed to call DeepSeek API: stopped after 10 redirects"},
      {readFailure("deadline passed"), "failed to read DeepSeek response: deadline passed"},
      {readFailure("bad gzip data"), "failed to read DeepSeek response: bad gzip data"},
  };
  for (const row& r : rows) {
    fakeHttpClient client;
    client.script(r.outcome);
    // The key holds a line break and still reaches the client, as the scripted outcome comes back.
    // Judging header values is the client's part, and the second row shows how its refusal is
    // reported.
    auto plan = requestCommitPlan(client, testEndpoint(), "k\nx", rawList{{"{}"}}, {});
    EXPECT_ERROR(plan, r.want);
    // The message is already part of the error text; the cause must also stay reachable as an
    // error of its own. The null check comes first because the next line dereferences it.
    ASSERT_NE(plan.error().cause(), nullptr);
    EXPECT_EQ(plan.error().cause()->message(), r.outcome.error().cause.message());
  }
}

TEST(CommitPlanRequest, FailsOnAStatusOutsideTheSuccessRange) {
  struct row {
    testing::httpOutcome outcome;
    std::string want;
  };
  // 199 and 300 lie just outside the success range. The body is trimmed before it is shown,
  // no-break space included, and an empty one leaves the text ending in a colon and a space.
  // Trimming also comes before cutting: the last body is 20000002 bytes long but is reported as
  // 20000000, after its first 1000. A body of exactly 1000 is shown whole, with no length.
  const row rows[] = {
      {answer(401, "\n {\"error\":{\"message\":\"Authentication Fails\"}}\r\n"),
       R"(DeepSeek API returned 401 Unauthorized: {"error":{"message":"Authentication Fails"}})"},
      {answer(500, ""), "DeepSeek API returned 500 Internal Server Error: "},
      {answer(503, " \u00a0\n"), "DeepSeek API returned 503 Service Unavailable: "},
      {answer(429, "slow down", "429 Slow Down Please"),
       "DeepSeek API returned 429 Slow Down Please: slow down"},
      // A well-formed chat response does not save an error status.
      {answer(400, std::string(okBody)),
       "DeepSeek API returned 400 Bad Request: " + std::string(okBody)},
      {answer(302, ""), "DeepSeek API returned 302 Found: "},
      {answer(199, "x", "199 Early"), "DeepSeek API returned 199 Early: x"},
      {answer(300, "x", "300 Multiple Choices"), "DeepSeek API returned 300 Multiple Choices: x"},
      // A huge body is cut: the error line shows its start and its length.
      {answer(500, std::string(1000, 'p')),
       "DeepSeek API returned 500 Internal Server Error: " + std::string(1000, 'p')},
      {answer(500, " " + std::string(20000000, 'p') + "\n"),
       "DeepSeek API returned 500 Internal Server Error: " + std::string(1000, 'p') +
           "\u2026(20000000 bytes)"},
  };
  for (const row& r : rows) {
    fakeHttpClient client;
    client.script(r.outcome);
    EXPECT_ERROR(requestCommitPlan(client, testEndpoint(), "k", rawList{{"{}"}}, {}), r.want);
  }
}

TEST(CommitPlanRequest, MasksTheKeyWhereTheServiceEchoesIt) {
  // Long and distinctive, so that a match in the body can only be the key.
  const std::string key = "sk-0123456789abcdef";
  fakeHttpClient client;
  client.script(answer(401, "{\"error\":\"bad key " + key + " (" + key + ")\"}"));
  // On an error status the body becomes part of the message, so every occurrence must be masked,
  // not just the first.
  EXPECT_ERROR(
      requestCommitPlan(client, testEndpoint(), key, rawList{{"{}"}}, {}),
      R"x(DeepSeek API returned 401 Unauthorized: {"error":"bad key [redacted] ([redacted])"})x");

  // The other way out for the key: the status is 200, but the content is no JSON plan, so decoding
  // fails and the error keeps the model's text in raw(). That copy must be masked as well.
  fakeHttpClient echo;
  echo.script(answer(200, R"({"choices":[{"message":{"content":"your key is )" + key + "\"}}]}"));
  auto plan = requestCommitPlan(echo, testEndpoint(), key, rawList{{"{}"}}, {});
  ASSERT_FALSE(plan.has_value());
  EXPECT_EQ(plan.error().raw(), "your key is [redacted]");
}

}  // namespace
}  // namespace carve
