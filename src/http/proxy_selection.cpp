#include "http/proxy_selection.h"

#include <arpa/inet.h>

#include <algorithm>

#include "text/ascii.h"
#include "text/split.h"

namespace carve::http {

namespace {

std::string_view trimSpaces(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string firstSet(const platform::environment& env, const char* upper, const char* lowerName) {
  for (const char* name : {upper, lowerName})
    if (auto value = env.get(name); value && !value->empty()) return *value;
  return {};
}

bool isLoopback(const std::string& host) {
  if (host == "localhost") return true;
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}

// Whether one NO_PROXY entry (already lower case, not "*") exempts host:port.
bool entryExempts(std::string_view entry, const std::string& host, int port) {
  std::string_view entryHost = entry;
  std::string_view entryPort;
  if (entry.starts_with('[')) {  // [v6] or [v6]:port
    const size_t close = entry.find(']');
    if (close == std::string_view::npos) return false;
    entryHost = entry.substr(1, close - 1);
    if (entry.substr(close + 1).starts_with(':')) entryPort = entry.substr(close + 2);
  } else if (const size_t colon = entry.rfind(':');
             colon != std::string_view::npos && entry.find(':') == colon) {
    entryHost = entry.substr(0, colon);
    entryPort = entry.substr(colon + 1);
  }
  if (!entryPort.empty() && entryPort != std::to_string(port)) return false;
  if (entryHost.empty()) return false;
  if (entryHost.starts_with("*.")) entryHost.remove_prefix(1);  // "*.a.b" reads as ".a.b"
  if (entryHost.starts_with('.')) return host.ends_with(entryHost);
  return host == entryHost || (host.size() > entryHost.size() && host.ends_with(entryHost) &&
                               host[host.size() - entryHost.size() - 1] == '.');
}

bool exempt(std::string_view noProxy, const std::string& host, int port) {
  for (const std::string_view piece : text::split(noProxy, ',')) {
    const std::string entry = text::asciiLower(trimSpaces(piece));
    if (entry == "*") return true;
    if (!entry.empty() && entryExempts(entry, host, port)) return true;
  }
  return false;
}

}  // namespace

proxySettings readProxySettings(const platform::environment& env) {
  return {firstSet(env, "HTTPS_PROXY", "https_proxy"), firstSet(env, "NO_PROXY", "no_proxy")};
}

result<std::string> proxyFor(const proxySettings& settings, std::string_view host, int port) {
  std::string proxy(trimSpaces(settings.proxy));
  const std::string name = text::asciiLower(host);
  if (proxy.empty() || isLoopback(name) || exempt(settings.noProxy, name, port)) return "";
  const size_t sep = proxy.find("://");
  if (sep == std::string::npos) return "http://" + proxy;
  const std::string scheme = text::asciiLower(proxy.substr(0, sep));
  if (scheme == "socks5") return "socks5h" + proxy.substr(sep);  // names resolved by the proxy
  if (scheme != "http" && scheme != "https" && scheme != "socks5h")
    return fail("unsupported proxy scheme \"" + scheme + "\"");
  return proxy;
}

}  // namespace carve::http
