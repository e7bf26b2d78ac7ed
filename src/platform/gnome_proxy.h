#pragma once
#include <optional>
#include <string>

namespace penlume {

// The desktop's manual proxy for the URL scheme ("http" or "https"), as "http://address:port",
// read anew on every call from GSettings org.gnome.system.proxy. None when the schema is not
// installed, the mode is not "manual", or the host is not a literal IP address with a port.
std::optional<std::string> gnome_manual_proxy(const std::string& scheme);

// "http://" + address + ":" + port for a literal IPv4 or IPv6 host (zone allowed) and a port
// of 1 to 65535; none for a host name, blanks or port 0.
std::optional<std::string> literal_proxy_url(const std::string& host, int port);

}  // namespace penlume
