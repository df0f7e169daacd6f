// One HTTPS exchange, abstract so the model request can be tested with a fake.
//
// The real client (curl_http_client.h) sends exactly the headers it is given
// plus Host, Content-Length, Accept-Encoding: gzip and User-Agent, follows
// redirects itself, and reads the whole body before returning.
#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <vector>

#include "common/error.h"

namespace carve::http {

struct httpHeader {
  std::string name;
  std::string value;
};

struct httpRequest {
  std::string url;  // https only
  std::vector<httpHeader> headers;
  std::string body;  // sent whole, with an exact Content-Length, never chunked
  // The whole exchange, reading the body included, must end by then.
  std::chrono::steady_clock::time_point deadline;
};

struct httpResponse {
  int statusCode = 0;
  // The code and its reason phrase, e.g. "401 Unauthorized"; over HTTP/2,
  // which carries no phrase, the standard phrase for the code.
  std::string statusText;
  std::string body;  // decoded when it came gzip-encoded
};

// Where an exchange failed: before the head of the final answer arrived
// (no connection, TLS, proxy, bad header value, too many redirects, deadline)
// or while its body was read.
enum class httpStage { send, read };

struct httpFailure {
  httpStage stage;
  error cause;
};

class httpClient {
 public:
  virtual ~httpClient() = default;
  // POSTs the request and returns the final answer with its whole body.
  virtual std::expected<httpResponse, httpFailure> post(const httpRequest& request) = 0;
};

}  // namespace carve::http
