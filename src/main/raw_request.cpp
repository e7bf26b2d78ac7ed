/*
 * Reads request headers and raw bodies. A header value must pass a byte check before it is
 * percent-decoded and read as lossy UTF-8, and a body is given only for requests marked raw.
 */
#include "main/raw_request.h"

#include "main/paths.h"
#include "platform/utf8.h"

namespace penlume {

std::string header_text(const Request& r, const std::string& name) {
  auto it = r.headers.find(name);
  if (it == r.headers.end()) return "";
  const std::string& v = it->second;
  for (unsigned char c : v) {
    // The check runs on the bytes as sent, before decoding, so a percent escape can still yield
    // non-ASCII text.
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return "";
  }
  return utf8_lossy(percent_decode(v));
}

std::string_view raw_body(const Request& r) { return raw_source(r).view; }

SourceBytes raw_source(const Request& r) {
  if (!r.raw) throw CommandError("请求格式不对");
  return r.bytes.source();
}

}  // namespace penlume
