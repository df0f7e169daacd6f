// Which proxy, if any, an https request goes through.
//
// The proxy comes from HTTPS_PROXY, or https_proxy when that is unset or
// empty; HTTP_PROXY and ALL_PROXY play no part. NO_PROXY (or no_proxy) lists
// exempt hosts, separated by commas: "*" exempts every host; "example.com"
// exempts that host and its subdomains; ".example.com" only its subdomains;
// an entry with ":port" applies to that port only. localhost and loopback
// addresses never go through a proxy. Host names compare case-insensitively.
#pragma once

#include <string>
#include <string_view>

#include "common/error.h"
#include "platform/environment.h"

namespace carve::http {

struct proxySettings {
  std::string proxy;    // as written in the environment, "" for none
  std::string noProxy;  // the exemption list as written
};

// The proxy variables of `env`.
proxySettings readProxySettings(const platform::environment& env);

// The proxy URL (with its scheme, "http://" added when it has none) for an
// https request to `host` (without brackets) and `port`, or "" for a direct
// connection. Fails with "unsupported proxy scheme \"%s\"" for a scheme other
// than http, https, socks5 or socks5h.
result<std::string> proxyFor(const proxySettings& settings, std::string_view host, int port);

}  // namespace carve::http
