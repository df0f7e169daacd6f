// Redirects and proxies of the libcurl client, against the stand-in service.
#include <string>
#include <vector>

#include "http/curl_client_fixture.h"

namespace carve::http {
namespace {

using namespace curlTests;

// ---------------------------------------------------------------- redirects

struct redirectCase {
  // Names the test instance through caseName in the instantiation below.
  const char* name;
  // Status of the first reply only; the second request is answered with 200 in each case.
  int status;
  const char* method;  // of the second request
  bool withBody;       // the second request carries the body and Content-Type
};

class CurlRedirectTest : public CurlHttpClientTest,
                         public ::testing::WithParamInterface<redirectCase> {};

// The first reply redirects and the second says "done", so exactly two requests must arrive. 301,
// 302 and 303 turn the POST into a GET without a body; 307 and 308 repeat the POST as it was.
TEST_P(CurlRedirectTest, FollowsWithTheMethodTheStatusAsksFor) {
  const redirectCase& c = GetParam();
  // The location is relative, so the client has to resolve it against the first URL and keep its
  // query.
  service.setReplies(R"([{"status": )" + std::to_string(c.status) +
                     R"(, "location": "/second?x=1"}, {"status": 200, "body": "done"}])");
  const auto r = post(service.url("/first"));
  ASSERT_ANSWER(r);
  EXPECT_EQ(r->body, "done");
  const auto got = service.requests();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].method, c.method);
  EXPECT_EQ(got[1].path, "/second?x=1");
  // A repeated body is compared with what the first request really carried, so the test does not
  // depend on what the fixture posts.
  EXPECT_EQ(got[1].body, c.withBody ? got[0].body : "");
  EXPECT_EQ(got[1].header("Content-Type").has_value(), c.withBody);
  // A GET must not announce even an empty body: "Content-Length: 0" would give the header a value
  // and fail here.
  EXPECT_EQ(got[1].header("Content-Length").has_value(), c.withBody);
  // Both hops go to one host, so the header must be equal on both, also where the method has
  // changed to GET.
  EXPECT_EQ(got[1].header("Authorization"), got[0].header("Authorization"));
}

INSTANTIATE_TEST_SUITE_P(Cases, CurlRedirectTest,
                         ::testing::Values(redirectCase{"MovedPermanently", 301, "GET", false},
                                           redirectCase{"Found", 302, "GET", false},
                                           redirectCase{"SeeOther", 303, "GET", false},
                                           redirectCase{"Temporary", 307, "POST", true},
                                           redirectCase{"Permanent", 308, "POST", true}),
                         caseName<redirectCase>);

// A 307 and then a 308 make three requests. Each has to carry the whole body, so whatever was read
// for one hop must be available from its start again for the next.
TEST_F(CurlHttpClientTest, ARepeatedPostSendsALargeBodyWholeAgain) {
  service.setReplies(R"([{"status": 307, "location": "/b"}, {"status": 308, "location": "/c"},
                         {"status": 200}])");
  const std::string body = largeBody();
  ASSERT_ANSWER(client().post(request(service.url("/a"), body)));
  const auto got = service.requests();
  ASSERT_EQ(got.size(), 3u);
  for (const auto& r : got) {
    EXPECT_EQ(r.header("Content-Length"), std::to_string(body.size())) << r.path;
    EXPECT_EQ(r.body, body) << r.path;
  }
}

// The 302 turns the POST into a GET. The 307 after it keeps the method of the request it answers,
// which by then is GET, so the caller's POST and its body must not come back on the third request.
TEST_F(CurlHttpClientTest, AfterAGetEveryLaterHopStaysWithoutBody) {
  service.setReplies(R"([{"status": 302, "location": "/b"}, {"status": 307, "location": "/c"},
                         {"status": 200}])");
  ASSERT_ANSWER(post(service.url("/a")));
  const auto got = service.requests();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[2].method, "GET");
  EXPECT_EQ(got[2].body, "");
  EXPECT_EQ(got[2].header("Content-Type"), std::nullopt);
}

// The limit counts requests, the first one included: nine redirects and a final 200 make ten
// requests and succeed, while a tenth redirect fails without an eleventh request.
TEST_F(CurlHttpClientTest, TenRequestsAtMost) {
  std::string nine;
  // Each piece ends in a comma, so the final reply can be appended to close a valid JSON array.
  for (int i = 0; i < 9; ++i) nine += R"({"status": 307, "location": "/again"},)";
  service.setReplies("[" + nine + R"({"status": 200, "body": "tenth"}])");
  const auto ok = post(service.url("/"));
  ASSERT_ANSWER(ok);
  EXPECT_EQ(ok->body, "tenth");
  EXPECT_EQ(service.requests().size(), 10u);

  // This single reply has to answer all ten requests of the second post.
  service.setReplies(R"([{"status": 307, "location": "/again"}])");
  const auto tooMany = post(service.url("/"));
  EXPECT_FAILURE(tooMany, httpStage::send);
  EXPECT_EQ(failureText(tooMany), "stopped after 10 redirects");
  // New replies do not clear the record of requests: ten from the first half and ten from this
  // one.
  EXPECT_EQ(service.requests().size(), 20u);
}

// A redirect status that is not followed comes back as an ordinary answer, not as a failure. The
// 302 lacks a location; 300 and 304 are not followed although they have one.
TEST_F(CurlHttpClientTest, RedirectsThatCannotBeFollowedAreTheAnswer) {
  service.setReplies(R"([{"status": 302, "body": "no location"},
                         {"status": 300, "location": "/other", "body": "choices"},
                         {"status": 304, "location": "/other"}])");
  // One client makes all three posts, so a redirect left unfollowed must not disturb the exchange
  // after it.
  auto c = client();
  for (const int expected : {302, 300, 304}) {
    const auto r = c.post(request(service.url("/")));
    ASSERT_ANSWER(r);
    EXPECT_EQ(r->statusCode, expected);
  }
  // The three replies are used up, so this fourth post gets the last one, the 304, again.
  EXPECT_EQ(client().post(request(service.url("/"))).value().statusText, "304 Not Modified");
  EXPECT_EQ(service.requests().size(), 4u);
}

TEST_F(CurlHttpClientTest, RedirectToPlainHttpIsRefused) {
  // Host and port are the service's own and only the scheme differs, so the scheme alone can be
  // the reason for the refusal.
  service.setReplies(R"([{"status": 307, "location": "http://127.0.0.1:)" +
                     std::to_string(service.port()) + R"(/clear"}])");
  const auto r = post(service.url("/"));
  EXPECT_FAILURE(r, httpStage::send);
  EXPECT_EQ(failureText(r), "refusing to follow a redirect to a non-https location");
  EXPECT_EQ(service.requests().size(), 1u);
}

struct authorizationCase {
  const char* name;
  // The first host gets the post; each later one becomes the location in the reply to the request
  // before it.
  std::vector<const char*> hosts;  // of each request in turn
  // Runs parallel to hosts and must have the same length, as the test reads both with one index.
  std::vector<bool> withAuthorization;
};

class CurlAuthorizationTest : public CurlHttpClientTest,
                              public ::testing::WithParamInterface<authorizationCase> {};

TEST_P(CurlAuthorizationTest, AuthorizationStaysWithinTheFirstHostAndItsSubdomains) {
  const authorizationCase& c = GetParam();
  std::string replies = "[";
  // Starts at 1 because the first host is posted to directly: n hosts need n - 1 redirects and one
  // final 200.
  for (size_t i = 1; i < c.hosts.size(); ++i)
    replies += R"({"status": 307, "location": ")" + service.url(c.hosts[i], "/") + R"("},)";
  service.setReplies(replies + R"({"status": 200}])");
  ASSERT_ANSWER(post(service.url(c.hosts[0], "/")));
  const auto got = service.requests();
  ASSERT_EQ(got.size(), c.hosts.size());
  for (size_t i = 0; i < got.size(); ++i) {
    // One service records the requests for all hosts, so the server name from the TLS handshake
    // tells which host the client meant.
    EXPECT_EQ(got[i].sni, c.hosts[i]) << "request " << i;
    EXPECT_EQ(got[i].header("Authorization").has_value(), c.withAuthorization[i])
        << "request " << i;
  }
}

// Moving from a subdomain up to its parent counts as leaving. Once the header is dropped it stays
// off, even when a later hop returns to the first host.
INSTANTIATE_TEST_SUITE_P(
    Cases, CurlAuthorizationTest,
    ::testing::Values(
        authorizationCase{"SameHost", {standinHost, standinHost}, {true, true}},
        authorizationCase{"Subdomain", {standinHost, standinSubdomainHost}, {true, true}},
        authorizationCase{"OtherHost", {standinHost, standinOtherHost}, {true, false}},
        authorizationCase{
            "ParentDomainIsAnotherHost", {standinSubdomainHost, standinHost}, {true, false}},
        authorizationCase{"NeverBackAfterLeaving",
                          {standinHost, standinOtherHost, standinHost, standinSubdomainHost},
                          {true, false, false, false}}),
    caseName<authorizationCase>);

// ---------------------------------------------------------------- proxies

struct proxyCase {
  const char* name;
  // "PROXY-NO-SCHEME" and a trailing ":PORT" are filled in by the test too, since the ports are
  // known only at run time.
  std::vector<std::pair<const char*, const char*>> vars;  // "PROXY" stands for the proxy
  bool proxied;
};

class CurlProxyTest : public CurlHttpClientTest, public ::testing::WithParamInterface<proxyCase> {};

// The request must reach the service in each case; what the proxy has recorded tells which way it
// went.
TEST_P(CurlProxyTest, ProxyComesFromTheHttpsVariablesOnly) {
  connectProxy proxy;
  for (const auto& [name, value] : GetParam().vars) {
    std::string v = value;
    if (v == "PROXY") v = proxy.url();
    if (v == "PROXY-NO-SCHEME") v = "127.0.0.1:" + std::to_string(proxy.port());
    // Cuts the four letters of "PORT" and keeps the colon before them, so the service's port can
    // follow.
    if (v.ends_with(":PORT")) v = v.substr(0, v.size() - 4) + std::to_string(service.port());
    env.set(name, v);
  }
  ASSERT_ANSWER(post(service.url(standinHost, "/via")));
  const auto got = service.requests();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].path, "/via");
  const auto seen = proxy.requests();
  if (!GetParam().proxied) {
    EXPECT_TRUE(seen.empty());
    return;
  }
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "CONNECT");
  // The proxy learns only host and port; the path "/via" shows up at the service alone.
  EXPECT_EQ(seen[0].path, std::string(standinHost) + ":" + std::to_string(service.port()));
  EXPECT_EQ(seen[0].header("Authorization"), std::nullopt);  // the key stays in the tunnel
}

// The exact-host case also has a blank after the comma and capitals, neither of which may matter.
// An entry with another port does not apply, and one with a leading dot covers only names below
// it.
INSTANTIATE_TEST_SUITE_P(
    Cases, CurlProxyTest,
    ::testing::Values(
        proxyCase{"HttpsProxy", {{"HTTPS_PROXY", "PROXY"}}, true},
        proxyCase{"LowerCaseFallback", {{"https_proxy", "PROXY"}}, true},
        proxyCase{"EmptyUpperCaseFallsBack", {{"HTTPS_PROXY", ""}, {"https_proxy", "PROXY"}}, true},
        proxyCase{"WithoutScheme", {{"HTTPS_PROXY", "PROXY-NO-SCHEME"}}, true},
        proxyCase{"HttpProxyIgnored", {{"HTTP_PROXY", "PROXY"}, {"http_proxy", "PROXY"}}, false},
        proxyCase{"AllProxyIgnored", {{"ALL_PROXY", "PROXY"}, {"all_proxy", "PROXY"}}, false},
        proxyCase{"NoProxyExactHost",
                  {{"HTTPS_PROXY", "PROXY"}, {"NO_PROXY", "x.test, API.service.test"}},
                  false},
        proxyCase{"NoProxyDomain", {{"HTTPS_PROXY", "PROXY"}, {"no_proxy", "service.test"}}, false},
        proxyCase{
            "NoProxyDotDomain", {{"HTTPS_PROXY", "PROXY"}, {"NO_PROXY", ".service.test"}}, false},
        proxyCase{"NoProxyStar", {{"HTTPS_PROXY", "PROXY"}, {"NO_PROXY", "*"}}, false},
        proxyCase{"NoProxyWithPort",
                  {{"HTTPS_PROXY", "PROXY"}, {"NO_PROXY", "api.service.test:PORT"}},
                  false},
        proxyCase{"NoProxyOtherPort",
                  {{"HTTPS_PROXY", "PROXY"}, {"NO_PROXY", "api.service.test:1"}},
                  true},
        proxyCase{"NoProxyOtherHost",
                  {{"HTTPS_PROXY", "PROXY"}, {"NO_PROXY", "other.test,.api.service.test"}},
                  true}),
    caseName<proxyCase>);

// The proxy is running and set as in the proxied cases above. Only the host of the URL differs, so
// that alone must keep the request away from it.
TEST_F(CurlHttpClientTest, LoopbackIsNeverProxied) {
  connectProxy proxy;
  env.set("HTTPS_PROXY", proxy.url());
  ASSERT_ANSWER(post(service.url("/")));
  EXPECT_TRUE(proxy.targets().empty());
  EXPECT_EQ(service.requests().size(), 1u);
}

TEST_F(CurlHttpClientTest, UnreachableProxyFailsWhileSending) {
  env.set("HTTPS_PROXY", "http://127.0.0.1:1");
  EXPECT_FAILURE(post(service.url(standinHost, "/")), httpStage::send);
  // The service is up and could answer directly, so an empty record shows that the client did not
  // fall back to a direct connection.
  EXPECT_TRUE(service.requests().empty());
}

}  // namespace
}  // namespace carve::http
