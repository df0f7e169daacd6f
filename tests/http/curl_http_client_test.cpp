// The libcurl client against the stand-in service over real TLS on loopback.
#include "http/curl_http_client.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "http/curl_client_fixture.h"

namespace carve::http {
namespace {

using namespace curlTests;

// ---------------------------------------------------------------- HTTP/1.1

TEST_F(CurlHttpClientTest, SendsExactlyTheHeadersItPromisesOverHttp11) {
  // Replies are scripted as a JSON array and used in order, one for each request that reaches the
  // service.
  service.setReplies(R"([{"status": 200, "body": "hello"}])");
  const std::string body(300'000, 'x');  // large enough to tempt chunking
  const auto r = client().post(request(service.url("/chat/completions"), body));
  ASSERT_ANSWER(r);
  EXPECT_EQ(r->statusCode, 200);
  EXPECT_EQ(r->statusText, "200 OK");
  EXPECT_EQ(r->body, "hello");

  const auto got = service.requests();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].method, "POST");
  EXPECT_EQ(got[0].path, "/chat/completions");
  EXPECT_EQ(got[0].version, "HTTP/1.1");
  // The names are sorted because their order is not part of the promise. The comparison is exact,
  // so a header added by libcurl itself, such as Accept or Expect, fails the test just as a
  // missing one does.
  EXPECT_EQ(sorted(got[0].headerNames()),
            (std::vector<std::string>{"accept-encoding", "authorization", "content-length",
                                      "content-type", "host", "user-agent"}));
  EXPECT_EQ(got[0].header("Content-Length"), std::to_string(body.size()));
  EXPECT_EQ(got[0].header("Accept-Encoding"), "gzip");
  // The version is joined to the prefix as adjacent string literals, so CARVE_VERSION has to be
  // defined as a quoted string.
  EXPECT_EQ(got[0].header("User-Agent"), "git-carve/" CARVE_VERSION);
  EXPECT_EQ(got[0].header("Authorization"), std::string("Bearer ") + secretKey);
  EXPECT_EQ(got[0].body, body);
}

// postLargeBody() already compares the body and its length and rules out chunking; what is left to
// check here is the protocol version and the exact set of headers.
TEST_F(CurlHttpClientTest, SendsALargeBodyWholeWithItsExactLength) {
  const recordedRequest got = postLargeBody();
  EXPECT_EQ(got.version, "HTTP/1.1");
  EXPECT_EQ(sorted(got.headerNames()),
            (std::vector<std::string>{"accept-encoding", "authorization", "content-length",
                                      "content-type", "host", "user-agent"}));
}

// An empty body must still be announced with a length of 0, not by leaving the header out or by
// chunking.
TEST_F(CurlHttpClientTest, EmptyBodyIsSentWithContentLengthZero) {
  const auto r = client().post(request(service.url("/"), ""));
  ASSERT_ANSWER(r);
  const auto got = service.requests();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].header("Content-Length"), "0");
  EXPECT_EQ(got[0].header("Transfer-Encoding"), std::nullopt);
}

TEST_F(CurlHttpClientTest, StatusTextIsTheStatusLineAsWritten) {
  service.setReplies(R"([{"status": 401, "reason": "Key Not Welcome"},
                         {"status": 500, "reason": ""}])");
  // Both posts go through one client, so the second also shows that no status text is left over
  // from the first.
  auto c = client();
  const auto first = c.post(request(service.url("/")));
  ASSERT_ANSWER(first);
  EXPECT_EQ(first->statusText, "401 Key Not Welcome");
  const auto second = c.post(request(service.url("/")));
  ASSERT_ANSWER(second);
  // The space after the code belongs to the status line and stays even when the reason is empty.
  EXPECT_EQ(second->statusText, "500 ");
}

TEST_F(CurlHttpClientTest, ErrorStatusBodyIsReturnedWhole) {
  const std::string body = R"({"error":")" + std::string(200'000, 'e') + R"("})";
  // The same body again, with its quotes escaped because it sits inside a JSON string. Once the
  // service has parsed the script, it sends the 200,012 bytes of `body`: 10 before the run of e's
  // and 2 after it.
  service.setReplies(R"([{"status": 500, "body": ")" + std::string(R"({\"error\":\")") +
                     std::string(200'000, 'e') + R"(\"}"}])");
  const auto r = post(service.url("/"));
  ASSERT_ANSWER(r);
  EXPECT_EQ(r->statusCode, 500);
  EXPECT_EQ(r->body, body);
}

TEST_F(CurlHttpClientTest, GzipBodyIsDecoded) {
  service.setReplies(R"([{"status": 200, "body": "{\"choices\":[]}", "gzip": true}])");
  const auto r = post(service.url("/"));
  ASSERT_ANSWER(r);
  EXPECT_EQ(r->body, R"({"choices":[]})");
}

// A 200 in the head does not settle the outcome: a body that cannot be decoded turns the exchange
// into a failure of the read stage.
TEST_F(CurlHttpClientTest, DamagedGzipBodyFailsWhileReading) {
  service.setReplies(R"([{"status": 200, "corrupt_gzip": true}])");
  const auto r = post(service.url("/"));
  // Besides the stage, the macro checks that the failure text is a single line without the bearer
  // key.
  EXPECT_FAILURE(r, httpStage::read);
}

// The body arrives whole by its length, but the compressed stream in it
// stops before its end: what was decoded is only part of the answer.
TEST_F(CurlHttpClientTest, GzipStreamEndingEarlyFailsWhileReading) {
  service.setReplies(R"([{"status": 200, "truncated_gzip": true,
                          "body": "{\"choices\":[{\"message\":{\"content\":\"[]\"}}]}"}])");
  const auto r = post(service.url("/"));
  EXPECT_FAILURE(r, httpStage::read);
}

// ---------------------------------------------------------------- HTTP/2

class CurlHttp2Test : public CurlHttpClientTest {
 protected:
  // The options reach the service through the base constructor, so it offers HTTP/2 from the
  // start, while client(), request() and post() work as they do over HTTP/1.1.
  CurlHttp2Test() : CurlHttpClientTest(standinOptions{.http2 = true}) {}
};

TEST_F(CurlHttp2Test, UsesHttp2WhenOfferedWithTheStandardReasonPhrase) {
  service.setReplies(
      R"([{"status": 401, "reason": "Ignored", "body": "{\"error\":\"bad key\"}"}])");
  const auto r = post(service.url("/chat/completions"));
  ASSERT_ANSWER(r);
  EXPECT_EQ(r->statusCode, 401);
  // HTTP/2 has no reason phrase on the wire, so the scripted "Ignored" cannot arrive and the text
  // has to come from the status code: 401 gives "Unauthorized".
  EXPECT_EQ(r->statusText, "401 Unauthorized");
  EXPECT_EQ(r->body, R"({"error":"bad key"})");
  const auto got = service.requests();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].version, "HTTP/2");
  // This is the HTTP/1.1 list without "host": HTTP/2 carries the host in the :authority
  // pseudo-header.
  EXPECT_EQ(sorted(got[0].headerNames()),
            (std::vector<std::string>{"accept-encoding", "authorization", "content-length",
                                      "content-type", "user-agent"}));
  EXPECT_EQ(got[0].body, R"({"model":"m"})");
}

TEST_F(CurlHttp2Test, SendsALargeBodyWholeWithItsExactLength) {
  EXPECT_EQ(postLargeBody().version, "HTTP/2");
}

TEST_F(CurlHttp2Test, GzipStreamEndingEarlyFailsWhileReading) {
  service.setReplies(R"([{"status": 200, "truncated_gzip": true, "body": "plain text, twice"}])");
  const auto r = post(service.url("/"));
  EXPECT_FAILURE(r, httpStage::read);
}

TEST_F(CurlHttp2Test, GzipAndDroppedStreamsBehaveAsOverHttp11) {
  service.setReplies(R"([{"body": "plain text", "gzip": true},
                         {"body": "a body cut in two", "drop_mid_body": true}])");
  // One client takes both replies in turn, so the cut body has to be reported even after an
  // exchange that went well.
  auto c = client();
  const auto first = c.post(request(service.url("/")));
  ASSERT_ANSWER(first);
  EXPECT_EQ(first->body, "plain text");
  const auto second = c.post(request(service.url("/")));
  EXPECT_FAILURE(second, httpStage::read);
}

// ---------------------------------------------------------------- trust

struct trustCase {
  const char* name;
  bool useFile;
  bool useDir;
  // The service presents a self-signed certificate instead of its usual one.
  bool selfSigned;
  const char* host;  // nullptr: 127.0.0.1
  bool accepted;
};

// This does not build on CurlHttpClientTest, whose constructor sets SSL_CERT_FILE: each case has
// to choose its authorities, and its service's certificate, from a clean environment.
class CurlTrustTest : public ::testing::TestWithParam<trustCase> {};

TEST_P(CurlTrustTest, VerifiesTheServerAgainstTheConfiguredAuthorities) {
  const trustCase& c = GetParam();
  standinService service(standinOptions{.selfSigned = c.selfSigned});
  fakeEnvironment env;
  if (c.useFile) env.set("SSL_CERT_FILE", standinService::caFile().string());
  if (c.useDir) env.set("SSL_CERT_DIR", standinService::caDir().string());
  curlClientOptions options;
  // Both names resolve to the service, so a refusal of the uncovered one comes from the
  // certificate check and not from a failed name lookup.
  options.resolve = {service.resolveEntry(standinUncoveredHost), service.resolveEntry(standinHost)};
  curlHttpClient client(env, options);
  const std::string url = c.host ? service.url(c.host, "/") : service.url("/");
  const auto r = client.post(httpRequest{url, {}, "{}", clock::now() + 20s});
  if (c.accepted) {
    ASSERT_ANSWER(r);
    EXPECT_EQ(service.requests().size(), 1u);
  } else {
    // The certificate is judged during the handshake, before the request is written, so a refusal
    // belongs to the send stage and the service records no request.
    EXPECT_FAILURE(r, httpStage::send);
    EXPECT_EQ(service.requests().size(), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CurlTrustTest,
    ::testing::Values(trustCase{"CertFile", true, false, false, nullptr, true},
                      trustCase{"CertDir", false, true, false, nullptr, true},
                      trustCase{"CertFileWithHostName", true, false, false, standinHost, true},
                      trustCase{"SystemAuthoritiesOnly", false, false, false, nullptr, false},
                      trustCase{"SelfSigned", true, true, true, nullptr, false},
                      trustCase{"HostNotInCertificate", true, false, false, standinUncoveredHost,
                                false}),
    caseName<trustCase>);

// ---------------------------------------------------------------- failures

TEST_F(CurlHttpClientTest, HeaderValueWithControlCharacterIsRefusedBeforeConnecting) {
  // The NUL is built by count, since a "\0" literal would convert to an empty string and test
  // nothing.
  for (const std::string& bad :
       std::vector<std::string>{"\n", "\r", std::string(1, '\0'), "\x7f", "\x1b"}) {
    httpRequest req = request(service.url("/"));
    // request() puts Authorization first, hence index 0. The bad character follows the key, so an
    // error that quoted the value would show the key, and EXPECT_FAILURE would catch it.
    req.headers[0].value = std::string("Bearer ") + secretKey + bad + "more";
    const auto r = client().post(req);
    EXPECT_FAILURE(r, httpStage::send);
    EXPECT_EQ(failureText(r), R"(invalid value for header "Authorization")");
  }
  EXPECT_EQ(service.requests().size(), 0u);

  // A tab is a control character too, but it is allowed within a header value and has to arrive
  // unchanged.
  httpRequest withTab = request(service.url("/"));
  withTab.headers.push_back({"X-Note", "a\tb"});
  ASSERT_ANSWER(client().post(withTab));
  EXPECT_EQ(service.requests().at(0).header("X-Note"), "a\tb");
}

TEST_F(CurlHttpClientTest, OnlyHttpsIsSpoken) {
  // The port is the service's own, so something is listening there and the refusal is due to the
  // scheme alone.
  const auto r = post("http://127.0.0.1:" + std::to_string(service.port()) + "/");
  EXPECT_FAILURE(r, httpStage::send);
  EXPECT_EQ(failureText(r), R"(unsupported protocol scheme "http")");
}

// An option value libcurl refuses (it takes no text option longer than
// 8,000,000 bytes) ends the request before anything is sent, with an error
// that names the option; never a request with the option left unset.
TEST_F(CurlHttpClientTest, AnOptionLibcurlRefusesIsNamedAndNothingIsSent) {
  struct refusedCase {
    const char* variable;
    std::string value;
    std::string option;
  };
  const std::string tooLong(8'000'001, 'x');
  const refusedCase cases[] = {
      {"SSL_CERT_FILE", tooLong, "CURLOPT_CAINFO"},           // set with the handle
      {"HTTPS_PROXY", "http://" + tooLong, "CURLOPT_PROXY"},  // set for each hop
  };
  // The environment is put back before each case; otherwise the oversized SSL_CERT_FILE of the
  // first would still be set in the second and fail it before the proxy option was reached.
  const fakeEnvironment plain = env;
  for (const refusedCase& c : cases) {
    SCOPED_TRACE(c.variable);
    env = plain;
    env.set(c.variable, c.value);
    const auto r = post(service.url(standinHost, "/"));
    EXPECT_FAILURE(r, httpStage::send);
    EXPECT_EQ(failureText(r),
              "cannot set " + c.option + ": a libcurl function was given a bad argument");
  }
  EXPECT_EQ(service.requests().size(), 0u);
}

struct deadlineCase {
  const char* name;
  const char* reply;
  httpStage stage;
};

// The fixture already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class CurlDeadlineTest : public CurlHttpClientTest,
                         public ::testing::WithParamInterface<deadlineCase> {};

TEST_P(CurlDeadlineTest, TheDeadlineEndsTheExchangeInItsStage) {
  service.setReplies(GetParam().reply);
  httpRequest req = request(service.url("/"));
  req.deadline = clock::now() + 400ms;
  const auto started = clock::now();
  const auto r = client().post(req);
  // The scripted delays last 3 seconds, so returning within 2.5 shows that the 400 ms deadline
  // ended the wait and not the late answer.
  EXPECT_LT(clock::now() - started, 2500ms);
  EXPECT_FAILURE(r, GetParam().stage);
  EXPECT_EQ(failureText(r), "deadline exceeded");
}

// The stage depends on whether the final head has arrived: in MidBody it has, so the failure is a
// read. After the redirect the client is waiting for a head again, so it counts as send, and the
// one deadline covers both hops.
INSTANTIATE_TEST_SUITE_P(
    Cases, CurlDeadlineTest,
    ::testing::Values(deadlineCase{"BeforeTheHead", R"([{"delay_head": 3}])", httpStage::send},
                      deadlineCase{"MidBody", R"([{"body": "0123456789", "delay_body": 3}])",
                                   httpStage::read},
                      deadlineCase{"BeforeTheHeadOfARedirect",
                                   R"([{"status": 307, "location": "/next"}, {"delay_head": 3}])",
                                   httpStage::send}),
    caseName<deadlineCase>);

TEST_F(CurlHttpClientTest, DeadlineAlreadyPassedSendsNothing) {
  httpRequest req = request(service.url("/"));
  req.deadline = clock::now() - 1ms;
  const auto r = client().post(req);
  EXPECT_FAILURE(r, httpStage::send);
  EXPECT_EQ(failureText(r), "deadline exceeded");
  EXPECT_EQ(service.requests().size(), 0u);
}

TEST_F(CurlHttpClientTest, ConnectionDroppedMidBodyFailsWhileReading) {
  service.setReplies(R"([{"body": "0123456789", "drop_mid_body": true}])");
  EXPECT_FAILURE(post(service.url("/")), httpStage::read);
}

TEST_F(CurlHttpClientTest, NoServerFailsWhileSending) {
  // Port 1 is expected to have no listener. The wording of the error is left open; it just must
  // not be empty.
  const auto r = post("https://127.0.0.1:1/");
  EXPECT_FAILURE(r, httpStage::send);
  EXPECT_FALSE(failureText(r).empty());
}

TEST_F(CurlHttpClientTest, SilentTlsHandshakeGivesUp) {
  // A listener whose backlog completes the TCP connection but never answers.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  // The port stays zero, so bind() picks a free one and getsockname() below reads it back for the
  // URL.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), len), 0);
  ASSERT_EQ(listen(fd, 4), 0);
  ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  curlClientOptions options;
  // Far shorter than the 20 seconds request() allows, so the handshake limit is what ends the
  // attempt, with its own message instead of "deadline exceeded".
  options.tlsHandshakeTimeout = 300ms;
  const auto started = clock::now();
  const auto r = client(options).post(
      request("https://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/"));
  // The listener has to stay open until the post returns; closed earlier, it would make the
  // connection fail for another reason than a silent handshake.
  close(fd);
  EXPECT_LT(clock::now() - started, 5s);
  EXPECT_FAILURE(r, httpStage::send);
  EXPECT_EQ(failureText(r), "TLS handshake timed out");
}

}  // namespace
}  // namespace carve::http
