/*
 * Builds and reads the frame a proxied reply travels in: four bytes giving the meta JSON text's
 * length, most significant byte first, then that text, then the body. proxy_frame_start writes the
 * head and leaves room for the body, and proxy_frame_read splits a frame back into meta and body.
 */
#include "net/proxy_reply.h"

#include <cstdint>

#include "fileio/huge_pages.h"

namespace penlume::net {

json proxy_meta(const json& error, const json& headers, long status) {
  return {{"error", error}, {"headers", headers}, {"status", status}};
}

std::string proxy_frame_start(const json& meta, std::size_t body_room) {
  std::string text = meta.dump();
  auto n = static_cast<std::uint32_t>(text.size());
  std::string frame;
  frame.reserve(4 + text.size() + body_room);
  back_with_huge_pages(frame);
  // Example: a 300-byte meta text gives the bytes 00 00 01 2C.
  for (int shift = 24; shift >= 0; shift -= 8) frame += static_cast<char>((n >> shift) & 0xFF);
  frame += text;
  return frame;
}

ProxyFrame proxy_frame_read(std::string_view frame) {
  std::uint32_t n = 0;
  for (int i = 0; i < 4; ++i) n = n << 8 | static_cast<unsigned char>(frame[i]);
  // The body is a view into `frame`, so the frame must outlive the result.
  return {json::parse(frame.substr(4, n)), frame.substr(4 + n)};
}

}  // namespace penlume::net
