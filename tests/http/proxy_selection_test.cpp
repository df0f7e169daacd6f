/*
 * Checks the choice of a proxy in its two steps. The environment is first read into settings, a
 * proxy and a list of exceptions; these, with a host and port, then give a proxy URL, an empty
 * string for a direct connection, or an error. The tests of the second step build the settings by
 * hand, so they need no environment.
 */
#include "http/proxy_selection.h"

#include <string>

#include "support/fake_environment.h"
#include "support/test_support.h"

namespace carve::http {
namespace {

using carve::testing::fakeEnvironment;

TEST(ReadProxySettings, UpperCaseFirstAndEmptyCountsAsUnset) {
  EXPECT_EQ(
      readProxySettings(fakeEnvironment{{"HTTPS_PROXY", "a:1"}, {"https_proxy", "b:2"}}).proxy,
      "a:1");
  EXPECT_EQ(readProxySettings(fakeEnvironment{{"HTTPS_PROXY", ""}, {"https_proxy", "b:2"}}).proxy,
            "b:2");
  // Neither HTTP_PROXY nor ALL_PROXY is read, so with only these set the proxy stays empty.
  EXPECT_EQ(readProxySettings(fakeEnvironment{{"HTTP_PROXY", "c:3"}, {"ALL_PROXY", "d:4"}}).proxy,
            "");
  EXPECT_EQ(readProxySettings(fakeEnvironment{{"no_proxy", "x"}}).noProxy, "x");
  EXPECT_EQ(readProxySettings(fakeEnvironment{{"NO_PROXY", "y"}, {"no_proxy", "x"}}).noProxy, "y");
}

struct proxyForCase {
  const char* proxy;
  const char* noProxy;
  const char* host;
  int port;
  const char* expected;  // "" for direct
};

class ProxyFor : public ::testing::TestWithParam<proxyForCase> {};

TEST_P(ProxyFor, ChoosesTheProxyOrADirectConnection) {
  const proxyForCase& c = GetParam();
  const auto r = proxyFor(proxySettings{c.proxy, c.noProxy}, c.host, c.port);
  ASSERT_OK(r);
  EXPECT_EQ(*r, c.expected) << c.proxy << " / " << c.noProxy << " / " << c.host;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProxyFor,
    ::testing::Values(proxyForCase{"", "", "api.example.com", 443, ""},
                      proxyForCase{"http://p:8080", "", "api.example.com", 443, "http://p:8080"},
                      proxyForCase{"p:8080", "", "api.example.com", 443, "http://p:8080"},
                      proxyForCase{"SOCKS5://p:1080", "", "a.b", 443, "socks5h://p:1080"},
                      proxyForCase{"https://p", "", "a.b", 443, "https://p"},
                      proxyForCase{"http://p", "*", "api.example.com", 443, ""},
                      proxyForCase{"http://p", " example.com ", "api.example.com", 443, ""},
                      proxyForCase{"http://p", "example.com", "example.com", 443, ""},
                      proxyForCase{"http://p", "example.com", "badexample.com", 443, "http://p"},
                      proxyForCase{"http://p", ".example.com", "api.example.com", 443, ""},
                      proxyForCase{"http://p", ".example.com", "example.com", 443, "http://p"},
                      proxyForCase{"http://p", "*.example.com", "api.example.com", 443, ""},
                      proxyForCase{"http://p", "EXAMPLE.com", "Api.Example.COM", 443, ""},
                      proxyForCase{"http://p", "example.com:443", "api.example.com", 443, ""},
                      proxyForCase{"http://p", "example.com:8443", "api.example.com", 443,
                                   "http://p"},
                      proxyForCase{"http://p", "a.test,,b.test", "b.test", 443, ""},
                      proxyForCase{"http://p", "[::2]:443", "::2", 443, ""},
                      proxyForCase{"http://p", "", "localhost", 443, ""},
                      proxyForCase{"http://p", "", "127.0.0.1", 443, ""},
                      proxyForCase{"http://p", "", "127.9.9.9", 443, ""},
                      proxyForCase{"http://p", "", "::1", 443, ""},
                      proxyForCase{"http://p", "", "10.0.0.1", 443, "http://p"}));

// The scheme is reported without the rest of the proxy's URL.
TEST(ProxyFor, RefusesUnknownSchemes) {
  EXPECT_ERROR(proxyFor(proxySettings{"ftp://p", ""}, "a.b", 443),
               R"(unsupported proxy scheme "ftp")");
}

}  // namespace
}  // namespace carve::http
