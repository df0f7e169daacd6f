#include "http/curl_http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

namespace carve::http {

namespace {

using clock = std::chrono::steady_clock;
using std::chrono::duration_cast;
using std::chrono::milliseconds;

constexpr int maxRequests = 10;
constexpr const char* userAgent = "git-carve/" CARVE_VERSION;

void initCurlOnce() {
  static const CURLcode initialized = curl_global_init(CURL_GLOBAL_DEFAULT);
  static_cast<void>(initialized);
}

struct easyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct listDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct urlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using easyHandle = std::unique_ptr<CURL, easyDeleter>;
using headerList = std::unique_ptr<curl_slist, listDeleter>;
using urlHandle = std::unique_ptr<CURLU, urlDeleter>;

std::unexpected<httpFailure> sendFailure(std::string text) {
  return std::unexpected(httpFailure{httpStage::send, error(std::move(text))});
}

bool sameName(std::string_view a, std::string_view b) {
  return std::ranges::equal(
      a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

bool isTokenChar(unsigned char c) {
  return std::isalnum(c) ||
         std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// Refuses a header that cannot be sent as written; the value is never named.
status checkHeaders(const std::vector<httpHeader>& headers) {
  for (const httpHeader& h : headers) {
    if (h.name.empty() || !std::ranges::all_of(h.name, [](char c) {
          return isTokenChar(static_cast<unsigned char>(c));
        }))
      return fail("invalid header name");
    for (const char c : h.value) {
      const auto u = static_cast<unsigned char>(c);
      if ((u < 0x20 && u != '\t') || u == 0x7F)
        return fail("invalid value for header \"" + h.name + "\"");
    }
  }
  return {};
}

struct parsedUrl {
  std::string url, scheme, host;
  int port = 0;
};

std::string urlPart(CURLU* u, CURLUPart part, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(u, part, &text, flags) != CURLUE_OK || text == nullptr) return {};
  std::string out(text);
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
  parsedUrl out;
  out.url = urlPart(u.get(), CURLUPART_URL);
  out.scheme = urlPart(u.get(), CURLUPART_SCHEME);
  std::ranges::transform(out.scheme, out.scheme.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  out.host = urlPart(u.get(), CURLUPART_HOST);
  if (out.host.size() > 1 && out.host.front() == '[')
    out.host = out.host.substr(1, out.host.size() - 2);
  std::ranges::transform(out.host, out.host.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  out.port = std::atoi(urlPart(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT).c_str());
  if (out.url.empty() || out.host.empty()) return fail("invalid URL");
  return out;
}

// Feeds a body in pieces to libcurl, one piece held at a time, and stops
// the transfer when the pieces do not add up to the size sent as
// Content-Length (the server would otherwise wait for the missing bytes).
struct pieceReader {
  const bodyPieces* pieces = nullptr;
  std::size_t size = 0;
  std::size_t next = 0;  // the piece to fetch when `buffer` is used up
  std::string buffer;
  std::size_t at = 0;
  std::size_t sent = 0;
  bool mismatch = false;
  bool finished = false;  // the pieces were told they will not be read again

  void rewind() {
    next = 0;
    buffer.clear();
    at = 0;
    sent = 0;
  }
};

// What one request of the exchange received.
struct hop {
  CURL* handle = nullptr;
  pieceReader* reader = nullptr;
  std::optional<clock::time_point> handshakeStarted;
  milliseconds tlsLimit{};
  bool tlsTimedOut = false;
  const platform::interrupts* interrupts = nullptr;
  bool interrupted = false;
  int statusCode = 0;
  std::string statusText;
  std::string location;
  bool headComplete = false;
  std::string body;

  bool isRedirect() const {
    static constexpr std::array codes = {301, 302, 303, 307, 308};
    return std::ranges::find(codes, statusCode) != codes.end() && !location.empty();
  }
};

// A status line starts a new head (a 1xx answer may come first).
void readStatusLine(hop& h, std::string_view line) {
  h.location.clear();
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
    // The final answer has begun and the whole body went out: it will not be
    // sent again, and whatever it was written from can go before the answer
    // is read.
    pieceReader* r = h.reader;
    if (h.headComplete && !h.isRedirect() && r != nullptr && r->pieces != nullptr && !r->finished &&
        r->sent == r->size) {
      r->finished = true;
      r->pieces->finished();
    }
  } else if (const size_t colon = line.find(':'); colon != std::string_view::npos) {
    if (sameName(line.substr(0, colon), "Location")) {
      std::string_view value = line.substr(colon + 1);
      while (value.starts_with(' ') || value.starts_with('\t')) value.remove_prefix(1);
      while (value.ends_with(' ') || value.ends_with('\t')) value.remove_suffix(1);
      h.location = value;
    }
  }
  return size * count;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  static_cast<hop*>(user)->body.append(data, size * count);
  return size * count;
}

size_t onRead(char* data, size_t size, size_t count, void* user) {
  pieceReader& r = *static_cast<pieceReader*>(user);
  const size_t room = size * count;
  size_t given = 0;
  while (given < room) {
    if (r.at == r.buffer.size()) {
      r.buffer.clear();
      r.at = 0;
      if (!r.pieces->piece(r.next, r.buffer)) break;
      ++r.next;
      continue;
    }
    const size_t n = std::min(room - given, r.buffer.size() - r.at);
    std::memcpy(data + given, r.buffer.data() + r.at, n);
    r.at += n;
    given += n;
  }
  r.sent += given;
  if (r.sent > r.size || (given == 0 && r.sent < r.size)) {
    r.mismatch = true;
    return CURL_READFUNC_ABORT;
  }
  return given;
}

// libcurl asks to start the body over when it must send it again on a new
// connection; only a return to the start is possible.
int onSeek(void* user, curl_off_t offset, int origin) {
  if (offset != 0 || origin != SEEK_SET) return CURL_SEEKFUNC_CANTSEEK;
  static_cast<pieceReader*>(user)->rewind();
  return CURL_SEEKFUNC_OK;
}

// Ends the transfer on an interrupt, and when the TLS handshake takes longer
// than allowed: from the first sight of a connected socket (a local port)
// until the request is ready to go. libcurl calls this a few times a second
// while it connects and at least once a second while it waits.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  hop& h = *static_cast<hop*>(user);
  if (h.interrupts != nullptr && h.interrupts->received() != 0) {
    h.interrupted = true;
    return 1;
  }
  long localPort = 0;
  curl_off_t ready = 0;
  curl_easy_getinfo(h.handle, CURLINFO_LOCAL_PORT, &localPort);
  curl_easy_getinfo(h.handle, CURLINFO_PRETRANSFER_TIME_T, &ready);
  if (localPort == 0 || ready != 0) return 0;
  const auto now = clock::now();
  if (!h.handshakeStarted) h.handshakeStarted = now;
  if (now - *h.handshakeStarted <= h.tlsLimit) return 0;
  h.tlsTimedOut = true;
  return 1;
}

// curl's description as one line of ours, without any Authorization value.
std::string describe(CURLcode code, const char* errbuf, const std::vector<httpHeader>& headers) {
  std::string text = errbuf[0] != '\0' ? errbuf : curl_easy_strerror(code);
  std::ranges::replace_if(
      text, [](char c) { return c == '\n' || c == '\r'; }, ' ');
  while (!text.empty() && (text.back() == ' ' || text.back() == '.')) text.pop_back();
  if (text.size() > 1 && std::isupper(static_cast<unsigned char>(text[0])) &&
      !std::isupper(static_cast<unsigned char>(text[1])))
    text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  for (const httpHeader& h : headers) {
    if (!sameName(h.name, "Authorization") || h.value.empty()) continue;
    const size_t space = h.value.find(' ');
    for (const std::string& secret :
         {h.value, space == std::string::npos ? std::string() : h.value.substr(space + 1)}) {
      if (secret.empty()) continue;
      for (size_t at; (at = text.find(secret)) != std::string::npos;)
        text.replace(at, secret.size(), "[redacted]");
    }
  }
  return text;
}

// The trusted authorities: SSL_CERT_FILE / SSL_CERT_DIR when either is set
// (only those), else the system's as libcurl was built to find them.
void setAuthorities(CURL* h, const platform::environment& env) {
  const auto file = env.get("SSL_CERT_FILE");
  const auto dir = env.get("SSL_CERT_DIR");
  const bool haveFile = file && !file->empty();
  const bool haveDir = dir && !dir->empty();
  if (!haveFile && !haveDir) return;
  curl_easy_setopt(h, CURLOPT_CAINFO, haveFile ? file->c_str() : nullptr);
  curl_easy_setopt(h, CURLOPT_CAPATH, haveDir ? dir->c_str() : nullptr);
  curl_easy_setopt(h, CURLOPT_PROXY_CAINFO, haveFile ? file->c_str() : nullptr);
  curl_easy_setopt(h, CURLOPT_PROXY_CAPATH, haveDir ? dir->c_str() : nullptr);
}

// The options that stay the same for every hop.
void setFixedOptions(CURL* h, const curlClientOptions& options, curl_slist* resolve) {
  const long tls12OrNewer =
      static_cast<long>(CURL_SSLVERSION_TLSv1_2) | static_cast<long>(CURL_SSLVERSION_MAX_DEFAULT);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_SSLVERSION, tls12OrNewer);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_PROXY_SSLVERSION, tls12OrNewer);
  curl_easy_setopt(h, CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_SSL_ENABLE_ALPN, 1L);
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_2TLS);
  curl_easy_setopt(h, CURLOPT_HTTPPROXYTUNNEL, 1L);
  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  // The caller's headers go to the server only, never to a proxy.
  curl_easy_setopt(h, CURLOPT_HEADEROPT, CURLHEADER_SEPARATE);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connectTimeout.count()));
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip");
  curl_easy_setopt(h, CURLOPT_HTTP_CONTENT_DECODING, 1L);
  curl_easy_setopt(h, CURLOPT_USERAGENT, userAgent);
  curl_easy_setopt(h, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
  curl_easy_setopt(h, CURLOPT_RESOLVE, resolve);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
}

// The header lines of one hop: the caller's (less those the hop leaves
// off), and blanks that stop libcurl adding Accept, Expect or a form
// Content-Type of its own.
headerList hopHeaders(const std::vector<httpHeader>& headers, bool asGet, bool withAuth) {
  curl_slist* list = nullptr;
  auto add = [&list](const std::string& line) {
    if (curl_slist* grown = curl_slist_append(list, line.c_str())) list = grown;
  };
  auto callerHas = [&headers](std::string_view name) {
    return std::ranges::any_of(headers,
                               [&](const httpHeader& h) { return sameName(h.name, name); });
  };
  for (const httpHeader& h : headers) {
    if (asGet && sameName(h.name, "Content-Type")) continue;
    if (!withAuth && sameName(h.name, "Authorization")) continue;
    add(h.value.empty() ? h.name + ";" : h.name + ": " + h.value);
  }
  for (const char* name : {"Accept", "Expect", "Content-Type"})
    if (!callerHas(name)) add(std::string(name) + ":");
  return headerList(list);
}

bool isSameOrSubdomain(const std::string& host, const std::string& first) {
  return host == first || (host.size() > first.size() && host.ends_with(first) &&
                           host[host.size() - first.size() - 1] == '.');
}

}  // namespace

curlHttpClient::curlHttpClient(const platform::environment& env, curlClientOptions options)
    : env_(env), options_(std::move(options)) {
  initCurlOnce();
}

std::expected<httpResponse, httpFailure> curlHttpClient::post(const httpRequest& request) {
  if (auto ok = checkHeaders(request.headers); !ok) return sendFailure(ok.error().message());
  auto target = parseUrl(request.url);
  if (!target) return sendFailure(target.error().message());
  if (target->scheme != "https")
    return sendFailure("unsupported protocol scheme \"" + target->scheme + "\"");
  if (!proxy_) proxy_ = readProxySettings(env_);

  curl_slist* resolveList = nullptr;
  for (const std::string& entry : options_.resolve)
    if (curl_slist* grown = curl_slist_append(resolveList, entry.c_str())) resolveList = grown;
  const headerList resolve(resolveList);  // outlives the handle that points to it
  easyHandle handle(curl_easy_init());
  if (!handle) return sendFailure("cannot create an HTTP session");
  CURL* h = handle.get();
  setFixedOptions(h, options_, resolve.get());
  setAuthorities(h, env_);
  char errbuf[CURL_ERROR_SIZE];
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);

  pieceReader reader;
  reader.pieces = request.body.pieces();
  reader.size = request.body.size();
  const std::string firstHost = target->host;
  bool asGet = false;
  bool withAuth = true;
  for (int requests = 1;; ++requests) {
    withAuth = withAuth && isSameOrSubdomain(target->host, firstHost);
    auto proxy = proxyFor(*proxy_, target->host, target->port);
    if (!proxy) return sendFailure(proxy.error().message());
    const auto left = std::chrono::ceil<milliseconds>(request.deadline - clock::now());
    if (left.count() <= 0) return sendFailure("deadline exceeded");
    if (options_.interrupts != nullptr && options_.interrupts->received() != 0)
      return sendFailure("interrupted");

    hop got;
    got.handle = h;
    got.reader = &reader;
    got.tlsLimit = options_.tlsHandshakeTimeout;
    got.interrupts = options_.interrupts;
    const headerList headers = hopHeaders(request.headers, asGet, withAuth);
    curl_easy_setopt(h, CURLOPT_URL, target->url.c_str());
    curl_easy_setopt(h, CURLOPT_PROXY, proxy->c_str());
    curl_easy_setopt(h, CURLOPT_NOPROXY, "");
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &got);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &got);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &got);
    if (asGet) {
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else {
      curl_easy_setopt(h, CURLOPT_POST, 1L);
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(request.body.size()));
      if (reader.pieces == nullptr) {
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.text().data());
      } else {
        // Each hop that posts sends the body from its first byte.
        reader.rewind();
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, nullptr);
        curl_easy_setopt(h, CURLOPT_READFUNCTION, onRead);
        curl_easy_setopt(h, CURLOPT_READDATA, &reader);
        curl_easy_setopt(h, CURLOPT_SEEKFUNCTION, onSeek);
        curl_easy_setopt(h, CURLOPT_SEEKDATA, &reader);
      }
    }
    errbuf[0] = '\0';
    const CURLcode code = curl_easy_perform(h);

    if (code != CURLE_OK) {
      const httpStage stage =
          got.headComplete && !got.isRedirect() ? httpStage::read : httpStage::send;
      std::string text = describe(code, errbuf, request.headers);
      if (got.interrupted)
        text = "interrupted";
      else if (got.tlsTimedOut)
        text = "TLS handshake timed out";
      else if (reader.mismatch)
        text = "request body does not match its length";
      else if (code == CURLE_OPERATION_TIMEDOUT && clock::now() >= request.deadline)
        text = "deadline exceeded";
      return std::unexpected(httpFailure{stage, error(std::move(text))});
    }
    if (!got.isRedirect())
      return httpResponse{got.statusCode, std::move(got.statusText), std::move(got.body)};
    if (requests == maxRequests) return sendFailure("stopped after 10 redirects");
    auto next = parseUrl(got.location, &target->url);
    if (!next) return sendFailure(next.error().message());
    if (next->scheme != "https")
      return sendFailure("refusing to follow a redirect to a non-https location");
    if (got.statusCode == 301 || got.statusCode == 302 || got.statusCode == 303) asGet = true;
    target = std::move(next);
  }
}

std::string standardReasonPhrase(int code) {
  static constexpr std::pair<int, const char*> phrases[] = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {102, "Processing"},
      {103, "Early Hints"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non-Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {207, "Multi-Status"},
      {208, "Already Reported"},
      {226, "IM Used"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {305, "Use Proxy"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Request Entity Too Large"},
      {414, "Request URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Requested Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {418, "I'm a teapot"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Entity"},
      {423, "Locked"},
      {424, "Failed Dependency"},
      {425, "Too Early"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"},
      {507, "Insufficient Storage"},
      {508, "Loop Detected"},
      {510, "Not Extended"},
      {511, "Network Authentication Required"},
  };
  for (const auto& [c, phrase] : phrases)
    if (c == code) return phrase;
  return "";
}

}  // namespace carve::http
