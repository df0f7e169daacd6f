// An HTTP client for tests: records every request and replays scripted
// answers or failures in order, the last one again for every later request.
// With nothing scripted a request fails in the send stage.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "http/http_client.h"

namespace carve::testing {

using httpOutcome = std::expected<http::httpResponse, http::httpFailure>;

// A request as the fake received it.
struct sentRequest {
  std::string url;
  std::vector<http::httpHeader> headers;
  std::string body;
  std::chrono::steady_clock::time_point deadline;
};

class fakeHttpClient final : public http::httpClient {
 public:
  // Adds an outcome to the script.
  void script(httpOutcome outcome) { outcomes_.push_back(std::move(outcome)); }

  std::expected<http::httpResponse, http::httpFailure> post(
      const http::httpRequest& request) override;

  const std::vector<sentRequest>& requests() const { return requests_; }

  // When set, called once each request is recorded and before its outcome
  // is returned: what happens while the exchange goes on.
  std::function<void()> whileWaiting;

 private:
  std::vector<httpOutcome> outcomes_;
  std::size_t used_ = 0;
  std::vector<sentRequest> requests_;
};

// Outcomes for scripting. `statusText` defaults to the code and its standard
// phrase for the common codes ("200 OK", "401 Unauthorized", ...).
httpOutcome answer(int statusCode, std::string body, std::string statusText = "");
httpOutcome sendFailure(std::string text);
httpOutcome readFailure(std::string text);

}  // namespace carve::testing
