// requestCommitPlan against the stand-in model service over real TLS, through
// the real HTTP client: what reaches the wire and what comes back.
#include <gtest/gtest.h>

#include <algorithm>

#include "http/curl_http_client.h"
#include "planning/commit_plan.h"
#include "support/fake_environment.h"
#include "support/fake_http_client.h"
#include "support/standin_service.h"
#include "support/test_support.h"

namespace carve {
namespace {

using rawList = std::optional<std::vector<std::string_view>>;

// Sent by the cases that name no key of their own; the wire check below builds its expected
// Authorization value from this same constant.
constexpr std::string_view apiKey = "sk-test-0123456789";
// The outer braces fill the optional and the inner ones its list, so this is a present list of one
// hunk, not an absent one. The views point into string literals and stay valid for the whole run.
const rawList someHunks{{R"({"file":"a.txt","anchor":"@@ -1 +1 @@","lines":"1-2"})"}};

// The parameter picks the protocol the service speaks, true for HTTP/2 and false for HTTP/1.1, so
// each TEST_P below runs once over each.
class CommitPlanService : public ::testing::TestWithParam<bool> {
 protected:
  // SSL_CERT_FILE names the service's own CA file, which lets the client accept its certificate
  // without touching the machine's trust store.
  CommitPlanService()
      : service_(testing::standinOptions{.http2 = GetParam()}),
        env_{{"SSL_CERT_FILE", testing::standinService::caFile().string()}},
        client_(env_) {}

  // The 20 second default is generous so that a slow machine does not fail a case by timeout; the
  // deadline case passes a shorter one.
  result<std::vector<proposedCommit>> request(
      std::string_view key = apiKey, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    // The base URL ends in a slash on purpose: the path recorded by the service must still be
    // /chat/completions with a single slash.
    return requestCommitPlan(client_, {.baseURL = service_.url("/"), .timeout = timeout}, key,
                             someHunks, {"new file.txt"});
  }

  // Members are built in this order and destroyed in reverse. The client takes env_ in its
  // constructor, so env_ must stand before it, and the service outlives the client that talks to
  // it.
  testing::standinService service_;
  testing::fakeEnvironment env_;
  http::curlHttpClient client_;
};

TEST_P(CommitPlanService, SendsTheRequestAndDecodesThePlan) {
  // The content is JSON text inside a JSON string. Unescaped once it is a plan with a space before
  // it and a line break after it, and neither may hinder decoding.
  service_.setReplies(R"([{"status": 200, "content": " [{\"message\": \"Add a\", \"changes\": )"
                      R"([{\"file\": \"a.txt\", \"lines\": \"1-2\", \"anchor\": \"\"}]}]\n"}])");
  auto plan = request();
  ASSERT_OK(plan);
  ASSERT_EQ(plan->size(), 1u);
  EXPECT_EQ(plan->front(), (proposedCommit{"Add a", {{"a.txt", "1-2", ""}}}));

  // The bytes on the wire are exactly those handed to the client.
  testing::fakeHttpClient fake;
  // This second call hands the same hunks and paths to a fake client only to capture its body for
  // the comparison; an empty plan is enough of an answer. It never reaches the service, which
  // therefore still counts one request.
  fake.script(testing::answer(200, R"({"choices":[{"message":{"content":"[]"}}]})"));
  ASSERT_OK(
      requestCommitPlan(fake, {.baseURL = service_.url()}, apiKey, someHunks, {"new file.txt"}));
  const auto requests = service_.requests();
  ASSERT_EQ(requests.size(), 1u);
  const testing::recordedRequest& got = requests[0];
  EXPECT_EQ(got.method, "POST");
  EXPECT_EQ(got.path, "/chat/completions");
  EXPECT_EQ(got.version, GetParam() ? "HTTP/2" : "HTTP/1.1");
  EXPECT_EQ(got.body, fake.requests().at(0).body);
  EXPECT_EQ(got.header("Authorization"), "Bearer " + std::string(apiKey));
  EXPECT_EQ(got.header("Content-Type"), "application/json");
  EXPECT_EQ(got.header("Content-Length"), std::to_string(got.body.size()));
  // requestCommitPlan passes only Authorization and Content-Type to its client; this header comes
  // from the HTTP client itself.
  EXPECT_EQ(got.header("Accept-Encoding"), "gzip");
  std::vector<std::string> names = got.headerNames();
  // Sorted because the order of the headers is not part of the check. The whole list is compared,
  // so one header more or less fails. HTTP/2 carries the host in a pseudo-header, hence no "host"
  // in its list.
  std::sort(names.begin(), names.end());
  const std::vector<std::string> expectedNames =
      GetParam() ? std::vector<std::string>{"accept-encoding", "authorization", "content-length",
                                            "content-type", "user-agent"}
                 : std::vector<std::string>{"accept-encoding", "authorization", "content-length",
                                            "content-type",    "host",          "user-agent"};
  EXPECT_EQ(names, expectedNames);
}

TEST_P(CommitPlanService, DecodesAGzipAnswer) {
  // The commit has no "changes" member, and the plan decodes all the same.
  service_.setReplies(R"([{"status": 200, "gzip": true, "content": "[{\"message\": \"m\"}]"}])");
  auto plan = request();
  ASSERT_OK(plan);
  ASSERT_EQ(plan->size(), 1u);
  EXPECT_EQ(plan->front().Message, "m");
}

TEST_P(CommitPlanService, AGzipAnswerCutInsideItsStreamIsAFailedRead) {
  // Even a cut that leaves a decodable plan is a failed read, never a plan.
  service_.setReplies(R"([{"status": 200, "truncated_gzip": true,
                           "content": "[{\"message\": \"m\"}]"},
                          {"status": 200, "truncated_gzip": true, "content": "[]"},
                          {"status": 200, "corrupt_gzip": true}])");
  // Each request takes the next scripted reply, so the order of these calls must match the list
  // above.
  EXPECT_ERROR(request(), "failed to read DeepSeek response: gzip body ends early");
  EXPECT_ERROR(request(), "failed to read DeepSeek response: gzip body ends early");
  // Only the start of this message is compared; what follows the prefix is detail this case does
  // not fix.
  const auto damaged = request();
  ASSERT_FALSE(damaged.has_value());
  EXPECT_TRUE(
      damaged.error().message().starts_with("failed to read DeepSeek response: damaged "
                                            "gzip body: "))
      << damaged.error().message();
}

TEST_P(CommitPlanService, ReportsAnErrorStatusWithItsTrimmedBody) {
  service_.setReplies(
      R"([{"status": 401, "body": "{\"error\":{\"message\":\"Authentication Fails\"}}\n"},)"
      R"( {"status": 500, "body": ""}])");
  // The line break that ends the scripted body is gone from the message, while the JSON inside is
  // quoted as it came.
  EXPECT_ERROR(
      request(),
      R"(DeepSeek API returned 401 Unauthorized: {"error":{"message":"Authentication Fails"}})");
  // With an empty body the message stops right after the colon and space.
  EXPECT_ERROR(request(), "DeepSeek API returned 500 Internal Server Error: ");
}

TEST_P(CommitPlanService, EndsTheExchangeAtTheDeadline) {
  using namespace std::chrono_literals;
  // The deadline leaves room for a connection on a busy machine; the
  // service would take far longer, so only the deadline can end each call.
  service_.setReplies(R"([{"status": 200, "delay_head": 20, "content": "[]"},)"
                      R"( {"status": 200, "delay_body": 20, "content": "[]"}])");
  // Two calls of about 2 seconds each end well under the 15 second limit checked below, while a
  // single reply waited out would take 20 and break it.
  const auto start = std::chrono::steady_clock::now();
  auto beforeHead = request(apiKey, 2000ms);
  ASSERT_FALSE(beforeHead.has_value());
  ASSERT_NE(beforeHead.error().cause(), nullptr);
  // Built from the cause, so the stage prefix is fixed here but the client's wording for a passed
  // deadline is not.
  EXPECT_EQ(beforeHead.error().message(),
            "failed to call DeepSeek API: " + beforeHead.error().cause()->message());

  // The second reply sends its head at once and holds back the body, so the same deadline now
  // counts as a failed read instead of a failed call.
  auto midBody = request(apiKey, 2000ms);
  ASSERT_FALSE(midBody.has_value());
  ASSERT_NE(midBody.error().cause(), nullptr);
  EXPECT_EQ(midBody.error().message(),
            "failed to read DeepSeek response: " + midBody.error().cause()->message());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
}

TEST_P(CommitPlanService, RefusesAKeyWithALineBreakBeforeSending) {
  // Sent as it stands, the text after the line break would become a header line of its own.
  const std::string key = "sk-secret\r\nX-Injected: 1";
  auto plan = request(key);
  ASSERT_FALSE(plan.has_value());
  EXPECT_TRUE(plan.error().message().starts_with("failed to call DeepSeek API: "))
      << plan.error().message();
  // Neither half of the key may show up in the error, which could end up in a terminal or a log.
  EXPECT_EQ(plan.error().message().find("secret"), std::string::npos) << plan.error().message();
  EXPECT_EQ(plan.error().message().find("Injected"), std::string::npos);
  EXPECT_TRUE(service_.requests().empty());
}

TEST_P(CommitPlanService, RefusesAPlainHttpBaseURL) {
  // The port is the service's real one, so the refusal is due to the scheme and not to an
  // unreachable address.
  const std::string base = "http://127.0.0.1:" + std::to_string(service_.port());
  auto plan = requestCommitPlan(client_, {.baseURL = base}, apiKey, someHunks, {});
  EXPECT_ERROR(plan, "failed to create request: base URL \"" + base + "\" is not https");
  EXPECT_TRUE(service_.requests().empty());
}

INSTANTIATE_TEST_SUITE_P(Http, CommitPlanService, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           // Makes names such as Http/CommitPlanService.DecodesAGzipAnswer/HTTP2,
                           // which show the protocol that failed.
                           return p.param ? "HTTP2" : "HTTP1";
                         });

TEST(CommitPlanServiceTrust, RefusesASelfSignedServer) {
  // The environment still names the usual CA file, so the certificate is what makes this server
  // differ from the fixture's.
  testing::standinService service({.selfSigned = true});
  service.setReplies(R"([{"status": 200, "content": "[]"}])");
  testing::fakeEnvironment env{{"SSL_CERT_FILE", testing::standinService::caFile().string()}};
  http::curlHttpClient client(env);
  auto plan = requestCommitPlan(client, {.baseURL = service.url()}, apiKey, someHunks, {});
  ASSERT_FALSE(plan.has_value());
  ASSERT_NE(plan.error().cause(), nullptr);
  EXPECT_EQ(plan.error().message(),
            "failed to call DeepSeek API: " + plan.error().cause()->message());
  // The connection fails before any request is sent, so the key in the Authorization header never
  // reaches this server.
  EXPECT_TRUE(service.requests().empty());
}

}  // namespace
}  // namespace carve
