// What the client builds for libcurl, and how it takes libcurl's failures:
// a line libcurl cannot copy fails the whole list (freeing what was built,
// naming no line), and a failed call is described with libcurl's text.
#include "http/curl_options.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/test_support.h"

namespace carve::http {
namespace {

constexpr const char* secretKey = "sk-test-0123456789abcdef";

// The line the fake appender refuses (by its start; nothing when empty) and
// how many lines it was asked to add.
std::string_view refusedLine;
int appendCalls = 0;

// Appends as libcurl does, but answers null, as libcurl does when it cannot
// copy a line, for the line starting with refusedLine.
curl_slist* appendRefusing(curl_slist* list, const char* line) {
  ++appendCalls;
  if (!refusedLine.empty() && std::string_view(line).starts_with(refusedLine)) return nullptr;
  return curl_slist_append(list, line);
}

std::vector<std::string> linesOf(const headerList& list) {
  std::vector<std::string> lines;
  for (const curl_slist* l = list.get(); l != nullptr; l = l->next) lines.emplace_back(l->data);
  return lines;
}

struct lineListCase {
  const char* name;
  std::vector<std::string> lines;
  std::string_view refused;
  std::string failure;  // empty: the list is built
  int calls;            // lines offered to libcurl: none after the one refused
};

// A list partly built when a line is refused is freed whole (LeakSanitizer
// would report it otherwise).
TEST(LineList, BuildsEveryLineOrFailsWithoutNamingOne) {
  const lineListCase cases[] = {
      {"every line", {"a: 1", "b: 2", "c: 3"}, "", "", 3},
      {"no line", {}, "", "", 0},
      {"first refused", {"a: 1", "b: 2", "c: 3"}, "a:", "cannot build the list: out of memory", 1},
      {"middle refused", {"a: 1", "b: 2", "c: 3"}, "b:", "cannot build the list: out of memory", 2},
      {"last refused", {"a: 1", "b: 2", "c: 3"}, "c:", "cannot build the list: out of memory", 3},
  };
  for (const lineListCase& c : cases) {
    SCOPED_TRACE(c.name);
    refusedLine = c.refused;
    appendCalls = 0;
    const result<headerList> got = lineList(c.lines, "the list", appendRefusing);
    EXPECT_EQ(appendCalls, c.calls);
    if (c.failure.empty()) {
      ASSERT_OK(got);
      EXPECT_EQ(linesOf(*got), c.lines);
    } else {
      EXPECT_ERROR(got, c.failure);
    }
  }
  refusedLine = {};
}

struct hopCase {
  const char* name;
  bool asGet, withAuth;
  std::vector<std::string> lines;
};

TEST(HopHeaders, CallerHeadersThenBlanksForLibcurlsOwn) {
  const std::vector<httpHeader> headers = {{"Authorization", std::string("Bearer ") + secretKey},
                                           {"Content-Type", "application/json"},
                                           {"X-Empty", ""}};
  const std::string auth = std::string("Authorization: Bearer ") + secretKey;
  const hopCase cases[] = {
      {"post",
       false,
       true,
       {auth, "Content-Type: application/json", "X-Empty;",
        "Accept:", "Expect:", "Accept-Encoding: gzip"}},
      {"get to another host",
       true,
       false,
       {"X-Empty;", "Accept:", "Expect:", "Accept-Encoding: gzip"}},
  };
  for (const hopCase& c : cases) {
    SCOPED_TRACE(c.name);
    const result<headerList> got = hopHeaders(headers, c.asGet, c.withAuth);
    ASSERT_OK(got);
    EXPECT_EQ(linesOf(*got), c.lines);
  }
}

// A request never goes out without a line it was to carry, the
// Authorization one least of all, and the failure holds no header value.
TEST(HopHeaders, ALineLibcurlCannotCopyFailsTheHop) {
  const std::vector<httpHeader> headers = {{"Content-Type", "application/json"},
                                           {"Authorization", std::string("Bearer ") + secretKey}};
  for (const std::string_view refused : {"Authorization", "Content-Type", "Accept-Encoding"}) {
    SCOPED_TRACE(refused);
    refusedLine = refused;
    const result<headerList> got = hopHeaders(headers, false, true, appendRefusing);
    EXPECT_ERROR(got, "cannot build the header lines: out of memory");
  }
  refusedLine = {};
}

TEST(CurlStatus, NamesTheFailureWithLibcurlsText) {
  struct statusCase {
    CURLcode code;
    std::string failure;  // empty: no failure
  };
  const statusCase cases[] = {
      {CURLE_OK, ""},
      {CURLE_FAILED_INIT, "cannot initialize libcurl: failed initialization"},
      {CURLE_OUT_OF_MEMORY, "cannot initialize libcurl: out of memory"},
  };
  for (const statusCase& c : cases) {
    SCOPED_TRACE(c.code);
    const status got = curlStatus(c.code, "cannot initialize libcurl");
    if (c.failure.empty())
      EXPECT_OK(got);
    else
      EXPECT_ERROR(got, c.failure);
  }
}

TEST(ReadInfo, GivesTheValueOrWhyLibcurlCannot) {
  const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(),
                                                                   curl_easy_cleanup);
  ASSERT_NE(handle, nullptr);
  const result<long> port = readInfo<long>(handle.get(), CURLINFO_LOCAL_PORT, "the local port");
  ASSERT_OK(port);
  EXPECT_EQ(*port, 0);  // nothing connected yet
  const auto unknown = static_cast<CURLINFO>(CURLINFO_LONG + 4000);
  EXPECT_ERROR(readInfo<long>(handle.get(), unknown, "the local port"),
               "cannot read the local port: an unknown option was passed in to libcurl");
}

}  // namespace
}  // namespace carve::http
