// The stand-in model service for tests: a real HTTPS server on 127.0.0.1
// (tests/support/standin/model_service.py) run as a child process, with
// scripted replies and a record of every request it received; and a
// CONNECT-only proxy (connect_proxy.py) that records what it tunnelled.
//
// The server's certificate is signed by a throwaway authority made once per
// test process (caFile(), or caDir() as a hashed directory for SSL_CERT_DIR);
// it is valid for 127.0.0.1, localhost and the host names in
// standinHostNames, which a client must map to 127.0.0.1 itself. With
// `selfSigned` the server shows a self-signed certificate instead, which no
// client may accept.
//
// Typical use:
//   standinService service;
//   service.setReplies(R"([{"status": 200, "content": "[]"}])");
//   ... post to service.url("/chat/completions") with SSL_CERT_FILE=caFile()
//   EXPECT_EQ(service.requests().at(0).header("Content-Type"), "application/json");
//
// Replies are a JSON list used in order, the last one repeated for every
// later request; each may set status, reason, headers, body, body_base64,
// content (a chat-completions body with that message content), gzip,
// corrupt_gzip, truncated_gzip, delay_head, delay_body, drop_mid_body, location, planner.
// See model_service.py for their meaning. Without replies the server answers
// 200 with an empty body.
//
// Start-up failures throw std::runtime_error (the test then fails with the
// server's own error output); the child is killed when the object dies.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace carve::testing {

// Host names besides 127.0.0.1 and localhost that the service's certificate
// covers: a first host, its subdomain and an unrelated host.
inline constexpr const char* standinHost = "api.service.test";
inline constexpr const char* standinSubdomainHost = "eu.api.service.test";
inline constexpr const char* standinOtherHost = "other.test";
// A name the certificate does not cover.
inline constexpr const char* standinUncoveredHost = "uncovered.test";

// One request as the service received it. Strings hold bytes as sent.
struct recordedRequest {
  std::string method;
  std::string path;
  std::string version;  // "HTTP/1.1" or "HTTP/2"
  std::string host;     // the Host header, or :authority over HTTP/2
  std::string sni;      // the TLS server name the client asked for, "" if none
  std::vector<std::pair<std::string, std::string>> headers;  // in order received
  std::string body;

  // The value of the first header of that name (case-insensitive), or
  // nullopt when there is none.
  std::optional<std::string> header(std::string_view name) const;
  // Every header name in order, lower-cased: for exact header-set checks.
  std::vector<std::string> headerNames() const;
};

struct standinOptions {
  bool http2 = false;       // offer h2 by ALPN besides http/1.1
  bool selfSigned = false;  // show a self-signed certificate
};

// A child process speaking a line-based start-up protocol: it prints its port.
class standinProcess {
 public:
  standinProcess(const std::filesystem::path& script, std::vector<std::string> args,
                 const std::filesystem::path& stderrFile);
  ~standinProcess();
  standinProcess(const standinProcess&) = delete;
  standinProcess& operator=(const standinProcess&) = delete;
  int port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

class standinService {
 public:
  explicit standinService(standinOptions options = {});
  ~standinService();
  standinService(const standinService&) = delete;
  standinService& operator=(const standinService&) = delete;

  int port() const { return process_->port(); }
  // "https://127.0.0.1:PORT" followed by `path`.
  std::string url(std::string_view path = "") const;
  // "https://HOST:PORT" followed by `path`, for the host names above.
  std::string url(std::string_view host, std::string_view path) const;
  // "HOST:PORT:127.0.0.1": a name-resolution override for a client.
  std::string resolveEntry(std::string_view host) const;

  // Replaces the scripted replies (a JSON list, see above); the next request
  // gets the first of them.
  void setReplies(std::string_view json);
  // Every request received so far, in order.
  std::vector<recordedRequest> requests() const;

  // The authority that signed the service's certificate, as a PEM file and
  // as a directory hashed for SSL_CERT_DIR. Made once per test process.
  static std::filesystem::path caFile();
  static std::filesystem::path caDir();

 private:
  std::filesystem::path dir_;
  int generation_ = 0;
  std::optional<standinProcess> process_;
};

// A CONNECT proxy on 127.0.0.1 that tunnels host:port to 127.0.0.1:port.
class connectProxy {
 public:
  connectProxy();
  ~connectProxy();
  connectProxy(const connectProxy&) = delete;
  connectProxy& operator=(const connectProxy&) = delete;

  int port() const { return process_->port(); }
  // "http://127.0.0.1:PORT".
  std::string url() const;
  // Every request line target received so far ("host:port" for CONNECT),
  // in order; a request other than CONNECT appears as "METHOD target".
  std::vector<std::string> targets() const;
  // Every request received so far, `path` holding the target; no body.
  std::vector<recordedRequest> requests() const;

 private:
  std::filesystem::path dir_;
  std::optional<standinProcess> process_;
};

}  // namespace carve::testing
