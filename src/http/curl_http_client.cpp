#include "http/curl_http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "http/curl_options.h"
#include "http/gzip_stream.h"
#include "http/reason_phrase.h"
#include "text/ascii.h"

namespace carve::http {

namespace {

using clock = std::chrono::steady_clock;
using std::chrono::duration_cast;
using std::chrono::milliseconds;

constexpr int maxRequests = 10;

// libcurl's set-up for the whole process, made once, at the first client;
// every request checks how it went.
const status& curlReady() {
  static const status ready =
      curlStatus(curl_global_init(CURL_GLOBAL_DEFAULT), "cannot initialize libcurl");
  return ready;
}

struct easyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct urlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using easyHandle = std::unique_ptr<CURL, easyDeleter>;
using urlHandle = std::unique_ptr<CURLU, urlDeleter>;

std::unexpected<httpFailure> sendFailure(std::string text) {
  return std::unexpected(httpFailure{httpStage::send, error(std::move(text))});
}

struct parsedUrl {
  std::string url, scheme, host;
  int port = 0;
};

// One part of `u`, empty when the URL has none, or why libcurl could not
// give it.
result<std::string> urlPart(CURLU* u, CURLUPart part, unsigned flags = 0) {
  char* text = nullptr;
  const CURLUcode code = curl_url_get(u, part, &text, flags);
  if (code == CURLUE_NO_SCHEME || code == CURLUE_NO_HOST || code == CURLUE_NO_PORT) return "";
  if (code != CURLUE_OK) return fail("cannot read the URL: " + asOurLine(curl_url_strerror(code)));
  std::string out = text != nullptr ? text : "";
  curl_free(text);
  return out;
}

// `target` read on its own, or relative to `base` when one is given.
result<parsedUrl> parseUrl(const std::string& target, const std::string* base = nullptr) {
  urlHandle u(curl_url());
  if (!u) return fail("out of memory");
  if (base != nullptr && curl_url_set(u.get(), CURLUPART_URL, base->c_str(), 0) != CURLUE_OK)
    return fail("invalid URL");
  if (curl_url_set(u.get(), CURLUPART_URL, target.c_str(), 0) != CURLUE_OK)
    return fail(base != nullptr ? "invalid redirect location" : "invalid URL");
  const auto url = urlPart(u.get(), CURLUPART_URL);
  const auto scheme = urlPart(u.get(), CURLUPART_SCHEME);
  const auto host = urlPart(u.get(), CURLUPART_HOST);
  const auto port = urlPart(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  for (const auto* part : {&url, &scheme, &host, &port})
    if (!*part) return fail(part->error());
  parsedUrl out{.url = *url,
                .scheme = text::asciiLower(*scheme),
                .host = *host,
                .port = std::atoi(port->c_str())};
  if (out.host.size() > 1 && out.host.front() == '[')
    out.host = out.host.substr(1, out.host.size() - 2);
  out.host = text::asciiLower(out.host);
  if (out.url.empty() || out.host.empty()) return fail("invalid URL");
  return out;
}

// What one request of the exchange received.
struct hop {
  CURL* handle = nullptr;
  std::optional<clock::time_point> handshakeStarted;
  milliseconds tlsLimit{};
  milliseconds timeLimit{};  // the whole hop's, what is left to the deadline
  bool tlsTimedOut = false;
  const platform::interrupts* interrupts = nullptr;
  bool interrupted = false;
  int statusCode = 0;
  std::string statusText;
  std::string location;
  bool headComplete = false;
  std::string contentEncoding;  // lower case, as the answer named it
  std::optional<gzipStream> gzip;
  std::optional<error> bodyFailure;      // why reading the body stopped
  std::optional<error> progressFailure;  // why onProgress could not go on
  std::string body;

  bool isRedirect() const {
    static constexpr std::array codes = {301, 302, 303, 307, 308};
    return std::ranges::find(codes, statusCode) != codes.end() && !location.empty();
  }
};

// A status line starts a new head (a 1xx answer may come first).
void readStatusLine(hop& h, std::string_view line) {
  h.location.clear();
  h.contentEncoding.clear();
  h.headComplete = false;
  const size_t space = line.find(' ');
  const std::string_view version = line.substr(0, space);
  std::string_view rest = space == std::string_view::npos ? "" : line.substr(space + 1);
  while (rest.starts_with(' ')) rest.remove_prefix(1);
  h.statusCode = 0;
  for (size_t i = 0; i < 3 && i < rest.size() && std::isdigit(static_cast<unsigned char>(rest[i]));
       ++i)
    h.statusCode = h.statusCode * 10 + (rest[i] - '0');
  if (version.starts_with("HTTP/1"))
    h.statusText = rest;  // as the server wrote it
  else                    // HTTP/2 carries no reason phrase
    h.statusText = std::to_string(h.statusCode) + " " + standardReasonPhrase(h.statusCode);
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  hop& h = *static_cast<hop*>(user);
  std::string_view line(data, size * count);
  while (line.ends_with('\n') || line.ends_with('\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    readStatusLine(h, line);
  } else if (line.empty()) {
    if (h.statusCode >= 200) h.headComplete = true;
  } else if (const size_t colon = line.find(':'); colon != std::string_view::npos) {
    if (sameName(line.substr(0, colon), "Location")) {
      std::string_view value = line.substr(colon + 1);
      while (value.starts_with(' ') || value.starts_with('\t')) value.remove_prefix(1);
      while (value.ends_with(' ') || value.ends_with('\t')) value.remove_suffix(1);
      h.location = value;
    } else if (sameName(line.substr(0, colon), "Content-Encoding")) {
      std::string_view value = line.substr(colon + 1);
      while (value.starts_with(' ') || value.starts_with('\t')) value.remove_prefix(1);
      while (value.ends_with(' ') || value.ends_with('\t')) value.remove_suffix(1);
      h.contentEncoding = text::asciiLower(value);
    }
  }
  return size * count;
}

// Keeps the body, decoded by its Content-Encoding. Returning less than
// given ends the transfer with a write error, whose cause is then in
// `bodyFailure`.
size_t onBody(char* data, size_t size, size_t count, void* user) {
  hop& h = *static_cast<hop*>(user);
  const std::string_view piece(data, size * count);
  const std::string& encoding = h.contentEncoding;
  if (encoding.empty() || encoding == "identity" || h.isRedirect()) {
    h.body.append(piece);
    return piece.size();
  }
  if (encoding != "gzip" && encoding != "x-gzip") {
    h.bodyFailure = error("unsupported content encoding \"" + encoding + "\"");
    return 0;
  }
  if (!h.gzip) h.gzip.emplace();
  if (status decoded = h.gzip->feed(piece, h.body); !decoded) {
    h.bodyFailure = decoded.error();
    return 0;
  }
  return piece.size();
}

// Ends the transfer on an interrupt, and when the TLS handshake takes longer
// than allowed: from the first sight of a connected socket (a local port)
// until the request is ready to go. libcurl calls this a few times a second
// while it connects and at least once a second while it waits. When libcurl
// cannot tell the port or the time, the handshake limit cannot be kept, and
// the transfer ends with that failure in `progressFailure`.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  hop& h = *static_cast<hop*>(user);
  if (h.interrupts != nullptr && h.interrupts->received() != 0) {
    h.interrupted = true;
    return 1;
  }
  const auto localPort = readInfo<long>(h.handle, CURLINFO_LOCAL_PORT, "the local port");
  const auto ready =
      readInfo<curl_off_t>(h.handle, CURLINFO_PRETRANSFER_TIME_T, "the pre-transfer time");
  if (!localPort || !ready) {
    h.progressFailure = !localPort ? localPort.error() : ready.error();
    return 1;
  }
  if (*localPort == 0 || *ready != 0) return 0;
  const auto now = clock::now();
  if (!h.handshakeStarted) h.handshakeStarted = now;
  if (now - *h.handshakeStarted <= h.tlsLimit) return 0;
  h.tlsTimedOut = true;
  return 1;
}

bool isSameOrSubdomain(const std::string& host, const std::string& first) {
  return host == first || (host.size() > first.size() && host.ends_with(first) &&
                           host[host.size() - first.size() - 1] == '.');
}

// One exchange: the handle it runs on, its request and what every hop of it
// shares.
struct session {
  CURL* handle;
  const httpRequest& request;
  const proxySettings& proxies;
  milliseconds tlsLimit;
  milliseconds connectLimit;
  const platform::interrupts* interrupts;  // null: nothing stops the exchange early
  char errbuf[CURL_ERROR_SIZE];
};

// Whether libcurl's timeout of a hop was the request's deadline: always once
// the connection was ready (only the hop's limit runs then), and before that
// when the hop's limit was the nearer of it and the connect limit. libcurl
// keeps time on a clock of its own, so ours need not show the deadline
// passed yet. When libcurl cannot tell whether the connection was ready,
// our clock alone decides.
bool endedByDeadline(const session& s, const hop& got) {
  const auto ready =
      readInfo<curl_off_t>(s.handle, CURLINFO_PRETRANSFER_TIME_T, "the pre-transfer time");
  if (!ready) return clock::now() >= s.request.deadline;
  return *ready != 0 || got.timeLimit <= s.connectLimit || clock::now() >= s.request.deadline;
}

// The failure of a hop that libcurl ended with `code`: in the read stage once
// the head of the final answer was complete, else in the send stage.
httpFailure hopFailure(const session& s, CURLcode code, const hop& got) {
  const httpStage stage = got.headComplete && !got.isRedirect() ? httpStage::read : httpStage::send;
  std::string text = describe(code, s.errbuf, s.request.headers);
  if (got.interrupted)
    text = "interrupted";
  else if (got.tlsTimedOut)
    text = "TLS handshake timed out";
  else if (got.bodyFailure)
    text = got.bodyFailure->message();
  else if (got.progressFailure)
    text = got.progressFailure->message();
  else if (code == CURLE_OPERATION_TIMEDOUT && endedByDeadline(s, got))
    return httpFailure{stage, deadlineError("deadline exceeded")};
  return httpFailure{stage, error(std::move(text))};
}

// One request of the exchange to `url` through `proxy` ("" for none): a GET
// without body or Content-Type when `asGet`, else the POST with the whole
// body; the Authorization header only `withAuth`. Returns what it received,
// a redirect included, or how it failed.
std::expected<hop, httpFailure> sendHop(session& s, const std::string& url,
                                        const std::string& proxy, bool asGet, bool withAuth) {
  const auto left = std::chrono::ceil<milliseconds>(s.request.deadline - clock::now());
  if (left.count() <= 0)
    return std::unexpected(httpFailure{httpStage::send, deadlineError("deadline exceeded")});
  if (s.interrupts != nullptr && s.interrupts->received() != 0) return sendFailure("interrupted");
  CURL* h = s.handle;
  hop got;
  got.handle = h;
  got.tlsLimit = s.tlsLimit;
  got.timeLimit = left;
  got.interrupts = s.interrupts;
  const result<headerList> headers = hopHeaders(s.request.headers, asGet, withAuth);
  if (!headers) return sendFailure(headers.error().message());
  optionSetter set(h);
  set(CURLOPT_URL, url.c_str());
  set(CURLOPT_PROXY, proxy.c_str());
  set(CURLOPT_NOPROXY, "");
  set(CURLOPT_HTTPHEADER, headers->get());
  set(CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
  set(CURLOPT_HEADERDATA, &got);
  set(CURLOPT_WRITEDATA, &got);
  set(CURLOPT_XFERINFODATA, &got);
  if (asGet) {
    set(CURLOPT_HTTPGET, 1L);
  } else {
    // Sent from memory with its exact length: libcurl neither copies nor
    // chunks it, and sends it again from its start when it must.
    set(CURLOPT_POST, 1L);
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(s.request.body.size()));
    set(CURLOPT_POSTFIELDS, s.request.body.data());
  }
  if (status ok = set.result(); !ok) return sendFailure(ok.error().message());
  s.errbuf[0] = '\0';
  const CURLcode code = curl_easy_perform(h);
  if (code != CURLE_OK) return std::unexpected(hopFailure(s, code, got));
  return got;
}

// Sends the request to `target` and follows its redirects: at most
// maxRequests hops, 301/302/303 turning it into a GET for good, the
// Authorization header dropped for good from the first hop to another host,
// https locations only. Returns the first answer that is not a redirect.
std::expected<httpResponse, httpFailure> followRedirects(session& s, parsedUrl target) {
  const std::string firstHost = target.host;
  bool asGet = false;
  bool withAuth = true;
  for (int requests = 1;; ++requests) {
    withAuth = withAuth && isSameOrSubdomain(target.host, firstHost);
    auto proxy = proxyFor(s.proxies, target.host, target.port);
    if (!proxy) return sendFailure(proxy.error().message());
    auto got = sendHop(s, target.url, *proxy, asGet, withAuth);
    if (!got) return std::unexpected(std::move(got.error()));
    if (!got->isRedirect()) {
      if (got->gzip)
        if (status whole = got->gzip->finish(); !whole)
          return std::unexpected(httpFailure{httpStage::read, whole.error()});
      return httpResponse{got->statusCode, std::move(got->statusText), std::move(got->body)};
    }
    if (requests == maxRequests) return sendFailure("stopped after 10 redirects");
    auto next = parseUrl(got->location, &target.url);
    if (!next) return sendFailure(next.error().message());
    if (next->scheme != "https")
      return sendFailure("refusing to follow a redirect to a non-https location");
    if (got->statusCode == 301 || got->statusCode == 302 || got->statusCode == 303) asGet = true;
    target = std::move(*next);
  }
}

}  // namespace

curlHttpClient::curlHttpClient(const platform::environment& env, curlClientOptions options)
    : env_(env), options_(std::move(options)) {
  static_cast<void>(curlReady());  // here, before any request; post() checks it
}

std::expected<httpResponse, httpFailure> curlHttpClient::post(const httpRequest& request) {
  if (const status& ready = curlReady(); !ready) return sendFailure(ready.error().message());
  if (auto ok = checkHeaders(request.headers); !ok) return sendFailure(ok.error().message());
  auto target = parseUrl(request.url);
  if (!target) return sendFailure(target.error().message());
  if (target->scheme != "https")
    return sendFailure("unsupported protocol scheme \"" + target->scheme + "\"");
  if (!proxy_) proxy_ = readProxySettings(env_);

  // The list outlives the handle that points to it.
  const result<headerList> resolve = lineList(options_.resolve, "the name-resolution overrides");
  if (!resolve) return sendFailure(resolve.error().message());
  easyHandle handle(curl_easy_init());
  if (!handle) return sendFailure("cannot create an HTTP session");
  session s{.handle = handle.get(),
            .request = request,
            .proxies = *proxy_,
            .tlsLimit = options_.tlsHandshakeTimeout,
            .connectLimit = options_.connectTimeout,
            .interrupts = options_.interrupts,
            .errbuf = {}};
  optionSetter set(s.handle);
  setFixedOptions(set, options_, resolve->get());
  set(CURLOPT_HEADERFUNCTION, onHeader);
  set(CURLOPT_WRITEFUNCTION, onBody);
  set(CURLOPT_XFERINFOFUNCTION, onProgress);
  setAuthorities(set, env_);
  set(CURLOPT_ERRORBUFFER, s.errbuf);
  if (status ok = set.result(); !ok) return sendFailure(ok.error().message());
  return followRedirects(s, std::move(*target));
}

}  // namespace carve::http
