#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "main/json.h"

namespace penlume::net {

// The meta text's object: {error, headers, status}; error null for a reply that arrived.
json proxy_meta(const json& error, const json& headers, long status);

// The start of the page's frame: the meta text's length as 4 bytes big-endian, then the text.
// The caller appends the body to the same buffer, which has room for `body_room` more bytes.
std::string proxy_frame_start(const json& meta, std::size_t body_room);

// A frame read back on this side: its meta object, and its body as a view into the frame.
struct ProxyFrame {
  json meta;
  std::string_view body;
};
ProxyFrame proxy_frame_read(std::string_view frame);

}  // namespace penlume::net
