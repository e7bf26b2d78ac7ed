/*
 * Chooses the proxy and the no-proxy list for one URL. Local-looking addresses bypass any proxy;
 * after that comes the GNOME manual proxy for the scheme, and then the environment variables,
 * lower-case names before upper-case.
 */
#include "net/proxy_choice.h"

#include <cctype>
#include <cstdlib>
#include <initializer_list>

#include "platform/gnome_proxy.h"

namespace penlume::net {
namespace {

std::string first_env(std::initializer_list<const char*> names) {
  for (const char* n : names) {
    const char* v = std::getenv(n);
    if (v && *v) return v;
  }
  return {};
}

bool is_https(const std::string& url) {
  std::string scheme = url.substr(0, 8);
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme == "https://";
}

}  // namespace

bool is_local_url(std::string_view url) {
  // Each mark is matched anywhere in the text, not only at the start of the host.
  for (std::string_view mark : {"://127.", "://localhost", "://0.0.0.0", "://192.168.", "://10."}) {
    if (url.find(mark) != std::string_view::npos) return true;
  }
  return false;
}

ProxyChoice proxy_for(const std::string& url) {
  // The "*" no-proxy list makes every host go direct.
  if (is_local_url(url)) return {"", "*"};
  const bool https = is_https(url);
  // A system proxy comes with an empty no-proxy list, so the environment's no_proxy is not read.
  if (auto system = gnome_manual_proxy(https ? "https" : "http")) return {*system, ""};
  std::string proxy = https ? first_env({"https_proxy", "HTTPS_PROXY"}) : first_env({"http_proxy", "HTTP_PROXY"});
  // all_proxy is read only when the scheme's own variables are unset or empty.
  if (proxy.empty()) proxy = first_env({"all_proxy", "ALL_PROXY"});
  return {proxy, first_env({"no_proxy", "NO_PROXY"})};
}

}  // namespace penlume::net
