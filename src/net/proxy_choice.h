#pragma once
#include <string>
#include <string_view>

namespace penlume::net {

// What one client uses: `proxy` empty means a direct connection; `no_proxy` is the bypass list.
struct ProxyChoice {
  std::string proxy;
  std::string no_proxy;
};

// Local services (loopback, private ranges) are never reached through a proxy; the test looks
// at the whole URL text, as the user typed it.
bool is_local_url(std::string_view url);

// Local rule first, then the desktop's manual proxy, then the proxy environment variables in
// either case (libcurl alone would ignore upper-case HTTP_PROXY).
ProxyChoice proxy_for(const std::string& url);

}  // namespace penlume::net
