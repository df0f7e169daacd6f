// The settings of a libcurl handle that do not depend on one exchange, and
// libcurl's texts made ours.
//
// The HTTPS client (curl_http_client.cpp) runs each exchange; this unit holds
// what it sets on every handle the same way: options set one by one with the
// first failure kept and named, the trusted authorities, the options every
// hop shares, the header lines of a hop, and the checks of the caller's
// headers before anything is sent. Every result libcurl returns is checked
// here or by the client: a failure ends the request, never leaves a line or
// an option out. Only the http folder includes it, as only it includes
// libcurl.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "common/error.h"
#include "http/curl_http_client.h"
#include "http/http_client.h"
#include "platform/environment.h"

namespace carve::http {

struct listDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using headerList = std::unique_ptr<curl_slist, listDeleter>;

// Whether two header names are the same, as HTTP compares them.
bool sameName(std::string_view a, std::string_view b);

// Refuses a header that cannot be sent as written ("invalid header name",
// "invalid value for header \"NAME\""); the value is never named.
status checkHeaders(const std::vector<httpHeader>& headers);

// A text of libcurl's as one line of ours: no line breaks, no final full
// stop, and a capital that only starts a sentence made lower case.
std::string asOurLine(std::string text);

// Nothing for CURLE_OK, else "CONTEXT: CURL'S TEXT".
status curlStatus(CURLcode code, const std::string& context);

// The value of `info` for handle `h`, or "cannot read WHAT: CURL'S TEXT".
// T is what libcurl writes for that kind of info (long, curl_off_t, ...).
template <typename T>
result<T> readInfo(CURL* h, CURLINFO info, std::string_view what) {
  T value{};
  if (status ok =
          curlStatus(curl_easy_getinfo(h, info, &value), "cannot read " + std::string(what));
      !ok)
    return fail(ok.error());
  return value;
}

// What grows a libcurl list by one line: curl_slist_append, or in tests one
// that fails on demand. Like it, it returns null and leaves the list as it
// was when it cannot copy the line.
using lineAppender = curl_slist* (*)(curl_slist*, const char*);

// `lines` as one libcurl list, in order, or "cannot build WHAT: out of
// memory" when a line could not be added (nothing is built then). The error
// never names a line, so no header value reaches it.
result<headerList> lineList(const std::vector<std::string>& lines, std::string_view what,
                            lineAppender append = curl_slist_append);

// Sets options of one handle in turn and keeps the first failure, which
// names the option: "cannot set CURLOPT_PROXY: CURL'S TEXT". Once one has
// failed the rest are left alone, and the handle must not be used.
class optionSetter {
 public:
  explicit optionSetter(CURL* h) : handle_(h) {}

  template <typename T>
  void operator()(CURLoption option, T value) {
    // What libcurl reads back from its variable arguments: a long, a
    // curl_off_t or a pointer, never an int.
    static_assert(std::is_same_v<T, long> || std::is_same_v<T, curl_off_t> ||
                  std::is_pointer_v<T> || std::is_null_pointer_v<T>);
    if (failure_) return;
    if (const CURLcode code = curl_easy_setopt(handle_, option, value); code != CURLE_OK)
      failure_ =
          error("cannot set " + optionName(option) + ": " + asOurLine(curl_easy_strerror(code)));
  }

  // Nothing when every option was set, else the first failure.
  status result() const {
    if (failure_) return fail(*failure_);
    return {};
  }

 private:
  static std::string optionName(CURLoption option);

  CURL* handle_;
  std::optional<error> failure_;
};

// curl's description (`errbuf` when it holds one) as one line of ours,
// without any Authorization value of `headers`.
std::string describe(CURLcode code, const char* errbuf, const std::vector<httpHeader>& headers);

// The trusted authorities: SSL_CERT_FILE / SSL_CERT_DIR when either is set
// (only those), else the system's as libcurl was built to find them.
void setAuthorities(optionSetter& set, const platform::environment& env);

// The options that stay the same for every hop, `resolve` the host list the
// handle keeps pointing to. The transfer's callbacks are the client's own.
void setFixedOptions(optionSetter& set, const curlClientOptions& options, curl_slist* resolve);

// The header lines of one hop: the caller's (less Content-Type for a GET and
// Authorization without `withAuth`), and blanks that stop libcurl adding
// Accept, Expect or a form Content-Type of its own. Fails as lineList does,
// with "cannot build the header lines: out of memory": a request never goes
// out with a line missing.
result<headerList> hopHeaders(const std::vector<httpHeader>& headers, bool asGet, bool withAuth,
                              lineAppender append = curl_slist_append);

}  // namespace carve::http
