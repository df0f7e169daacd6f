// One HTTPS exchange, abstract so the model request can be tested with a fake.
//
// The real client (curl_http_client.h) sends exactly the headers it is given
// plus Host, Content-Length, Accept-Encoding: gzip and User-Agent, follows
// redirects itself, and reads the whole body before returning.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "common/error.h"

namespace carve::http {

struct httpHeader {
  std::string name;
  std::string value;
};

// A body written piece by piece while it is sent, so that a large one never
// has to be held whole in memory. Its pieces are the same every time they
// are asked for (a 307 or 308 redirect sends the body again).
class bodyPieces {
 public:
  virtual ~bodyPieces() = default;
  // The exact length of the body: the sizes of all pieces added up.
  virtual std::size_t size() const = 0;
  // Appends piece `index` (from 0) to `out`; false, appending nothing, once
  // `index` is past the last piece.
  virtual bool piece(std::size_t index, std::string& out) const = 0;
  // Called by the client once the final answer has begun and the whole body
  // was sent, so that nothing will ask for a piece again: what the pieces are
  // written from can be let go before the answer is read.
  virtual void finished() const {}
};

// A request body: a text held whole, or pieces.
class requestBody {
 public:
  requestBody() = default;
  requestBody(std::string text) : text_(std::move(text)) {}  // NOLINT: a text is a body
  requestBody(const char* text) : text_(text) {}             // NOLINT
  explicit requestBody(std::shared_ptr<const bodyPieces> pieces) : pieces_(std::move(pieces)) {}

  std::size_t size() const { return pieces_ ? pieces_->size() : text_.size(); }
  // The pieces, or null for a text held whole.
  const bodyPieces* pieces() const { return pieces_.get(); }
  // The text held whole; empty for a body in pieces.
  const std::string& text() const { return text_; }
  // The whole body in one string (for fakes and tests).
  std::string str() const;

 private:
  std::string text_;
  std::shared_ptr<const bodyPieces> pieces_;
};

struct httpRequest {
  std::string url;  // https only
  std::vector<httpHeader> headers;
  requestBody body;  // sent with an exact Content-Length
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
