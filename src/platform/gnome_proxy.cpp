/*
 * Reads GNOME's manual proxy settings through GSettings, after first checking that the schema
 * exists. It turns the configured host and port into an http URL only when the host parses as an
 * IPv4 or IPv6 literal.
 */
#include "platform/gnome_proxy.h"

#include <arpa/inet.h>
#include <gio/gio.h>

namespace penlume {
namespace {

constexpr const char* kSchema = "org.gnome.system.proxy";

bool is_ipv4(const std::string& host) {
  in_addr a;
  return inet_pton(AF_INET, host.c_str(), &a) == 1;
}

bool is_ipv6(const std::string& host) {
  std::string bare = host.substr(0, host.find('%'));
  // A host ending in '%' has an empty zone: for "fe80::1%" the bare part is 7 characters against
  // 8, so it is rejected rather than accepted without its zone.
  if (bare.size() != host.size() && bare.size() + 1 == host.size()) return false;  // empty zone
  in6_addr a;
  return inet_pton(AF_INET6, bare.c_str(), &a) == 1;
}

std::string text_of(GSettings* s, const char* key) {
  gchar* v = g_settings_get_string(s, key);
  std::string out = v ? v : "";
  g_free(v);
  return out;
}

}  // namespace

std::optional<std::string> literal_proxy_url(const std::string& host, int port) {
  if (port < 1 || port > 65535) return std::nullopt;
  if (is_ipv4(host)) return "http://" + host + ":" + std::to_string(port);
  if (is_ipv6(host)) {
    std::string in_url = host;
    if (auto zone = in_url.find('%'); zone != std::string::npos) in_url.insert(zone + 1, "25");
    return "http://[" + in_url + "]:" + std::to_string(port);
  }
  return std::nullopt;
}

std::optional<std::string> gnome_manual_proxy(const std::string& scheme) {
  // g_settings_new aborts the process on a schema that is not installed: look it up first.
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (!source) return std::nullopt;
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, kSchema, TRUE);
  if (!schema) return std::nullopt;
  GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
  g_settings_schema_unref(schema);
  std::optional<std::string> out;
  if (text_of(settings, "mode") == "manual") {
    // Any scheme other than "https" reads the "http" child settings.
    GSettings* child = g_settings_get_child(settings, scheme == "https" ? "https" : "http");
    if (child) {
      out = literal_proxy_url(text_of(child, "host"), g_settings_get_int(child, "port"));
      g_object_unref(child);
    }
  }
  g_object_unref(settings);
  return out;
}

}  // namespace penlume
