/*
 * Answers each post from a list of scripted outcomes without touching a network. A request is
 * logged first, then the hook runs, and only then is the outcome picked. The free functions build
 * outcomes to put in the script.
 */
#include "support/fake_http_client.h"

namespace carve::testing {

std::expected<http::httpResponse, http::httpFailure> fakeHttpClient::post(
    const http::httpRequest& request) {
  requests_.push_back({request.url, request.headers, request.body, request.deadline});
  // Runs before the script is looked at, so the hook can still add the outcome for this very
  // request.
  if (whileWaiting) whileWaiting();
  if (outcomes_.empty())
    return std::unexpected(
        http::httpFailure{http::httpStage::send, error("fake http client: nothing scripted")});
  // The index stops at the last outcome: with two scripted, calls get 0, 1, 1 and so on. The
  // return copies it, so it can be replayed.
  const httpOutcome& outcome = outcomes_[used_ < outcomes_.size() ? used_ : outcomes_.size() - 1];
  ++used_;
  return outcome;
}

namespace {

std::string standardText(int code) {
  switch (code) {
    case 200:
      return "200 OK";
    case 201:
      return "201 Created";
    case 204:
      return "204 No Content";
    case 302:
      return "302 Found";
    case 400:
      return "400 Bad Request";
    case 401:
      return "401 Unauthorized";
    case 429:
      return "429 Too Many Requests";
    case 500:
      return "500 Internal Server Error";
    case 503:
      return "503 Service Unavailable";
    default:
      return std::to_string(code);
  }
}

}  // namespace

httpOutcome answer(int statusCode, std::string body, std::string statusText) {
  return http::httpResponse{
      .statusCode = statusCode,
      .statusText = statusText.empty() ? standardText(statusCode) : std::move(statusText),
      .body = std::move(body)};
}

httpOutcome sendFailure(std::string text) {
  return std::unexpected(http::httpFailure{http::httpStage::send, error(std::move(text))});
}

httpOutcome readFailure(std::string text) {
  // Differs from sendFailure only in the stage, which lets a test tell a request that failed to go
  // out from a response that broke off.
  return std::unexpected(http::httpFailure{http::httpStage::read, error(std::move(text))});
}

}  // namespace carve::testing
