// A fixture for the libcurl client tests: a stand-in service (trusted
// through SSL_CERT_FILE), a client that reaches it under every test host
// name, and a request carrying a bearer key that must never leak.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "http/curl_http_client.h"
#include "support/fake_environment.h"
#include "support/standin_service.h"
#include "support/test_support.h"

namespace carve::http::curlTests {

using carve::testing::connectProxy;
using carve::testing::fakeEnvironment;
using carve::testing::recordedRequest;
using carve::testing::standinHost;
using carve::testing::standinOptions;
using carve::testing::standinOtherHost;
using carve::testing::standinService;
using carve::testing::standinSubdomainHost;
using carve::testing::standinUncoveredHost;
using namespace std::chrono_literals;
using clock = std::chrono::steady_clock;

constexpr const char* secretKey = "sk-test-0123456789abcdef";

class CurlHttpClientTest : public ::testing::Test {
 protected:
  explicit CurlHttpClientTest(standinOptions options = {}) : service(options) {
    env.set("SSL_CERT_FILE", standinService::caFile().string());
  }

  curlHttpClient client(curlClientOptions options = {}) {
    for (const char* host :
         {standinHost, standinSubdomainHost, standinOtherHost, standinUncoveredHost})
      options.resolve.push_back(service.resolveEntry(host));
    return curlHttpClient(env, std::move(options));
  }

  httpRequest request(std::string url, std::string body = R"({"model":"m"})") {
    return httpRequest{std::move(url),
                       {{"Authorization", std::string("Bearer ") + secretKey},
                        {"Content-Type", "application/json"}},
                       std::move(body),
                       clock::now() + 20s};
  }

  std::expected<httpResponse, httpFailure> post(std::string url) {
    return client().post(request(std::move(url)));
  }

  // Posts largeBody(), checks that it arrived whole with its exact
  // Content-Length; returns the request the service saw.
  recordedRequest postLargeBody();

  standinService service;
  fakeEnvironment env;
};

// A body of over 1 MB (where libcurl would add Expect: 100-continue of its
// own, and a client might be tempted to chunk), its bytes varying with their
// place so that a part sent twice or out of order shows.
inline std::string largeBody() {
  std::string body(1'200'000, ' ');
  for (std::size_t i = 0; i < body.size(); ++i)
    body[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
  return body;
}

inline std::string failureText(const std::expected<httpResponse, httpFailure>& r) {
  return r.has_value() ? "no failure" : r.error().cause.message();
}

inline recordedRequest CurlHttpClientTest::postLargeBody() {
  const std::string body = largeBody();
  const auto r = client().post(request(service.url("/"), body));
  EXPECT_TRUE(r.has_value()) << failureText(r);
  const auto got = service.requests();
  if (got.size() != 1) {
    ADD_FAILURE() << got.size() << " requests";
    return {};
  }
  EXPECT_EQ(got[0].header("Content-Length"), std::to_string(body.size()));
  EXPECT_EQ(got[0].header("Transfer-Encoding"), std::nullopt);
  EXPECT_EQ(got[0].header("Expect"), std::nullopt);
  EXPECT_EQ(got[0].body, body);
  return got[0];
}

#define ASSERT_ANSWER(r) ASSERT_TRUE((r).has_value()) << failureText(r)
#define EXPECT_FAILURE(r, expectedStage)                                       \
  do {                                                                         \
    ASSERT_FALSE((r).has_value()) << "expected a failure";                     \
    EXPECT_EQ((r).error().stage, (expectedStage)) << failureText(r);           \
    EXPECT_EQ(failureText(r).find(secretKey), std::string::npos);              \
    EXPECT_EQ(failureText(r).find('\n'), std::string::npos) << failureText(r); \
  } while (0)

// Names parameterized cases after their `name` member.
template <class T>
std::string caseName(const ::testing::TestParamInfo<T>& param) {
  return param.param.name;
}

inline std::vector<std::string> sorted(std::vector<std::string> v) {
  std::ranges::sort(v);
  return v;
}

}  // namespace carve::http::curlTests
