/*
 * Turns the client's settings, headers and libcurl's error codes into what a handle accepts and
 * what a user can read. For one exchange the caller's headers are checked first, then the fixed
 * options and authorities go onto the handle through one `optionSetter`, and each hop gets a fresh
 * header list. Failures come back as values whose text has passed through `asOurLine`, and a
 * failed transfer's text also has the Authorization value taken out.
 */
#include "http/curl_options.h"

#include <curl/options.h>

#include <algorithm>
#include <cctype>

#include "text/ascii.h"
#include "text/redaction.h"

namespace carve::http {

std::string optionSetter::optionName(CURLoption option) {
  const curl_easyoption* known = curl_easy_option_by_id(option);
  // An option libcurl's table does not know is named by its number, so the error still identifies
  // it.
  if (known == nullptr) return "libcurl option " + std::to_string(static_cast<int>(option));
  return std::string("CURLOPT_") + known->name;
}

bool sameName(std::string_view a, std::string_view b) {
  return text::equalsIgnoringCase(a, b);
}

namespace {

constexpr const char* userAgent = "git-carve/" CARVE_VERSION;

// The unsigned parameter matters: `std::isalnum` is undefined for a negative `char`.
bool isTokenChar(unsigned char c) {
  return std::isalnum(c) ||
         std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

status checkHeaders(const std::vector<httpHeader>& headers) {
  for (const httpHeader& h : headers) {
    // The empty name needs its own test, because `all_of` is true for an empty range.
    if (h.name.empty() || !std::ranges::all_of(h.name, [](char c) {
          return isTokenChar(static_cast<unsigned char>(c));
        }))
      return fail("invalid header name");
    for (const char c : h.value) {
      const auto u = static_cast<unsigned char>(c);
      // A carriage return or line feed here would end the header line and let the value start
      // another one. Bytes from 0x80 up pass.
      if ((u < 0x20 && u != '\t') || u == 0x7F)
        return fail("invalid value for header \"" + h.name + "\"");
    }
  }
  return {};
}

// Line breaks become spaces first, so that the trimming loop also removes a final one: "Timeout
// was reached.\n" gives "timeout was reached". "SSL connect error" keeps its capital because the
// second letter is one too.
std::string asOurLine(std::string text) {
  std::ranges::replace_if(
      text, [](char c) { return c == '\n' || c == '\r'; }, ' ');
  while (!text.empty() && (text.back() == ' ' || text.back() == '.')) text.pop_back();
  if (text.size() > 1 && std::isupper(static_cast<unsigned char>(text[0])) &&
      !std::isupper(static_cast<unsigned char>(text[1])))
    text[0] = text::asciiLower(text[0]);
  return text;
}

status curlStatus(CURLcode code, const std::string& context) {
  if (code == CURLE_OK) return {};
  return fail(context + ": " + asOurLine(curl_easy_strerror(code)));
}

result<headerList> lineList(const std::vector<std::string>& lines, std::string_view what,
                            lineAppender append) {
  headerList list;
  for (const std::string& line : lines) {
    curl_slist* grown = append(list.get(), line.c_str());
    if (grown == nullptr) return fail("cannot build " + std::string(what) + ": out of memory");
    // Later appends return the same head, which `list` already owns; on a failure it frees the
    // lines added so far.
    if (!list) list.reset(grown);  // a list keeps its first line as its head
  }
  return list;
}

std::string describe(CURLcode code, const char* errbuf, const std::vector<httpHeader>& headers) {
  // `sendHop` empties the buffer before each transfer, so text in it belongs to this one.
  std::string text = asOurLine(errbuf[0] != '\0' ? errbuf : curl_easy_strerror(code));
  for (const httpHeader& h : headers) {
    if (!sameName(h.name, "Authorization") || h.value.empty()) continue;
    // For "Bearer abc" both the whole value and "abc" are removed, as the text may quote the
    // credential without its scheme.
    const size_t space = h.value.find(' ');
    for (const std::string& secret :
         {h.value, space == std::string::npos ? std::string() : h.value.substr(space + 1)})
      text = text::redact(text, secret);
  }
  return text;
}

void setAuthorities(optionSetter& set, const platform::environment& env) {
  const auto file = env.get("SSL_CERT_FILE");
  const auto dir = env.get("SSL_CERT_DIR");
  const bool haveFile = file && !file->empty();
  const bool haveDir = dir && !dir->empty();
  // Past this point the unset one of the pair is passed as null, which clears libcurl's built-in
  // path, so only the named source is trusted.
  if (!haveFile && !haveDir) return;
  set(CURLOPT_CAINFO, haveFile ? file->c_str() : nullptr);
  set(CURLOPT_CAPATH, haveDir ? dir->c_str() : nullptr);
  set(CURLOPT_PROXY_CAINFO, haveFile ? file->c_str() : nullptr);
  set(CURLOPT_PROXY_CAPATH, haveDir ? dir->c_str() : nullptr);
}

// `resolve` is not copied by libcurl and must outlive the handle. Setting CURLOPT_NOPROGRESS to 0
// is what makes libcurl call the progress callback, on which interrupts and the handshake limit
// depend.
void setFixedOptions(optionSetter& set, const curlClientOptions& options, curl_slist* resolve) {
  // One long carries both the lowest and the highest version, hence the OR.
  const long tls12OrNewer =
      static_cast<long>(CURL_SSLVERSION_TLSv1_2) | static_cast<long>(CURL_SSLVERSION_MAX_DEFAULT);
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_PROTOCOLS_STR, "https");
  set(CURLOPT_FOLLOWLOCATION, 0L);
  set(CURLOPT_SSLVERSION, tls12OrNewer);
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  set(CURLOPT_PROXY_SSLVERSION, tls12OrNewer);
  set(CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
  set(CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
  set(CURLOPT_SSL_ENABLE_ALPN, 1L);
  set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  set(CURLOPT_HTTPPROXYTUNNEL, 1L);
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  // The caller's headers go to the server only, never to a proxy.
  set(CURLOPT_HEADEROPT, static_cast<long>(CURLHEADER_SEPARATE));
  set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connectTimeout.count()));
  // Accept-Encoding is one of the hop's headers and the body is decoded
  // here (gzip_stream.h says why).
  set(CURLOPT_ACCEPT_ENCODING, nullptr);
  set(CURLOPT_HTTP_CONTENT_DECODING, 0L);
  set(CURLOPT_USERAGENT, userAgent);
  set(CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
  set(CURLOPT_RESOLVE, resolve);
  set(CURLOPT_NOPROGRESS, 0L);
}

result<headerList> hopHeaders(const std::vector<httpHeader>& headers, bool asGet, bool withAuth,
                              lineAppender append) {
  std::vector<std::string> lines;
  auto add = [&lines](std::string line) { lines.push_back(std::move(line)); };
  auto callerHas = [&headers](std::string_view name) {
    return std::ranges::any_of(headers,
                               [&](const httpHeader& h) { return sameName(h.name, name); });
  };
  for (const httpHeader& h : headers) {
    if (asGet && sameName(h.name, "Content-Type")) continue;
    if (!withAuth && sameName(h.name, "Authorization")) continue;
    // libcurl reads "Name;" as a header to send with an empty value, while "Name:" would suppress
    // it.
    add(h.value.empty() ? h.name + ";" : h.name + ": " + h.value);
  }
  for (const char* name : {"Accept", "Expect", "Content-Type"})
    if (!callerHas(name)) add(std::string(name) + ":");
  if (!callerHas("Accept-Encoding")) add("Accept-Encoding: gzip");
  // `curl_slist_append` copies each line, so `lines` may end with this call.
  return lineList(lines, "the header lines", append);
}

}  // namespace carve::http
