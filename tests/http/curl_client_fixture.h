// A fixture for the libcurl client tests: a stand-in service (trusted
// through SSL_CERT_FILE), a client that reaches it under every test host
// name, and a request carrying a bearer key that must never leak.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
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

  httpRequest request(std::string url, requestBody body = R"({"model":"m"})") {
    return httpRequest{std::move(url),
                       {{"Authorization", std::string("Bearer ") + secretKey},
                        {"Content-Type", "application/json"}},
                       std::move(body),
                       clock::now() + 20s};
  }

  std::expected<httpResponse, httpFailure> post(std::string url) {
    return client().post(request(std::move(url)));
  }

  // Posts a body in uneven pieces, checks that it arrived whole with its
  // exact Content-Length and that the pieces were told once, when the answer
  // began, that they are done with; returns the request the service saw.
  recordedRequest postPieces();

  standinService service;
  fakeEnvironment env;
};

// A body in the given pieces, which may be empty; `declared` overrides the
// size it states.
class listedPieces final : public bodyPieces {
 public:
  explicit listedPieces(std::vector<std::string> pieces, std::optional<std::size_t> declared = {})
      : pieces_(std::move(pieces)), declared_(declared) {}
  std::size_t size() const override {
    if (declared_) return *declared_;
    std::size_t n = 0;
    for (const auto& p : pieces_) n += p.size();
    return n;
  }
  bool piece(std::size_t index, std::string& out) const override {
    if (finishedCalls > 0) readAfterFinished = true;
    if (index >= pieces_.size()) return false;
    out += pieces_[index];
    return true;
  }
  void finished() const override { ++finishedCalls; }

  mutable int finishedCalls = 0;
  mutable bool readAfterFinished = false;

 private:
  std::vector<std::string> pieces_;
  std::optional<std::size_t> declared_;
};

// Pieces of every size from empty to over 1 MB (where libcurl would add
// Expect: 100-continue of its own), each byte telling its place.
inline std::vector<std::string> unevenPieces() {
  std::vector<std::string> pieces;
  for (std::size_t size : {0, 1, 7, 0, 16'384, 16'385, 3, 1'100'000, 0, 65'536, 2}) {
    std::string p;
    for (std::size_t i = 0; i < size; ++i) p += static_cast<char>('a' + (pieces.size() + i) % 26);
    pieces.push_back(std::move(p));
  }
  return pieces;
}

inline std::string joined(const std::vector<std::string>& pieces) {
  std::string all;
  for (const auto& p : pieces) all += p;
  return all;
}

inline std::string failureText(const std::expected<httpResponse, httpFailure>& r) {
  return r.has_value() ? "no failure" : r.error().cause.message();
}

inline recordedRequest CurlHttpClientTest::postPieces() {
  const auto pieces = unevenPieces();
  const auto body = std::make_shared<listedPieces>(pieces);
  const auto r = client().post(request(service.url("/"), requestBody(body)));
  EXPECT_TRUE(r.has_value()) << failureText(r);
  EXPECT_EQ(body->finishedCalls, 1);
  EXPECT_FALSE(body->readAfterFinished);
  const auto got = service.requests();
  if (got.size() != 1) {
    ADD_FAILURE() << got.size() << " requests";
    return {};
  }
  EXPECT_EQ(got[0].header("Content-Length"), std::to_string(joined(pieces).size()));
  EXPECT_EQ(got[0].body, joined(pieces));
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
