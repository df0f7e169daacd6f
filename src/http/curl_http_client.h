// The HTTPS client of git-carve, built on libcurl (the only unit that
// includes it).
//
// Every rule that reaches the service is set explicitly, never left to
// libcurl's defaults:
// - https only, TLS 1.2 or newer, the peer's certificate and host name always
//   verified: against SSL_CERT_FILE and/or SSL_CERT_DIR when set, else
//   against the system's authorities. Nothing turns verification off.
// - HTTP/2 when the server offers it by ALPN, else HTTP/1.1.
// - The proxy from HTTPS_PROXY / https_proxy unless NO_PROXY / no_proxy
//   exempts the host (proxy_selection.h); libcurl's own lookup never runs.
// - Connection set-up gives up after 30 s and the TLS handshake after 10 s;
//   the whole exchange, body included, ends at the request's deadline. (The
//   handshake time runs from the TCP connection, so through a proxy it
//   includes the CONNECT exchange.)
// - Sent headers: Host, Content-Length (never chunked), Accept-Encoding:
//   gzip (decoded transparently), User-Agent: git-carve/VERSION and the
//   caller's headers, nothing else.
// - Redirects are followed here: at most ten requests in all; 307/308 repeat
//   the POST, 301/302/303 continue as GET without body or Content-Type; the
//   Authorization header is dropped from the first hop to a host that is
//   neither the first host nor its subdomain, and from every hop after it;
//   only https locations are followed, so the key never travels in clear.
// - A header value with a control character other than tab is refused
//   before any connection. No error text holds an Authorization value.
// - An option libcurl will not take (a value it refuses, such as a proxy or
//   certificate path too long for it) ends the request before anything is
//   sent, with "cannot set CURLOPT_NAME: REASON"; no request goes out with
//   an option left unset. So does every other failure libcurl reports: a
//   header line it cannot copy ("cannot build the header lines: out of
//   memory", naming no header), its process-wide set-up failing ("cannot
//   initialize libcurl: REASON"), or information about the transfer it
//   cannot give ("cannot read the local port: REASON").
// - An interrupt (curlClientOptions::interrupts) ends the exchange within
//   about a second, whatever stage it is at, and nothing is sent again.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "http/http_client.h"
#include "http/proxy_selection.h"
#include "platform/environment.h"
#include "platform/interrupts.h"

namespace carve::http {

struct curlClientOptions {
  // Name-resolution overrides, "host:port:address" each, so that tests can
  // reach 127.0.0.1 under several host names.
  std::vector<std::string> resolve;
  std::chrono::milliseconds connectTimeout{30'000};
  std::chrono::milliseconds tlsHandshakeTimeout{10'000};
  // When set (it must outlive the client), an interrupt it reports ends the
  // exchange with the failure "interrupted", in the stage reached.
  const platform::interrupts* interrupts = nullptr;
};

class curlHttpClient final : public httpClient {
 public:
  // Reads the trusted authorities and the proxy from `env`, which must
  // outlive the client; the proxy is read at the first request.
  explicit curlHttpClient(const platform::environment& env, curlClientOptions options = {});

  // The final answer (status, status text, whole decoded body), or where and
  // why the exchange failed: `send` until the final answer's head is
  // complete, `read` after it.
  std::expected<httpResponse, httpFailure> post(const httpRequest& request) override;

 private:
  const platform::environment& env_;
  curlClientOptions options_;
  std::optional<proxySettings> proxy_;
};

}  // namespace carve::http
