#include "main/raw_request.h"

#include "platform/utf8.h"

namespace penlume {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string header_text(const Request& r, const std::string& name) {
  auto it = r.headers.find(name);
  if (it == r.headers.end()) return "";
  const std::string& v = it->second;
  for (unsigned char c : v) {
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return "";
  }
  std::string bytes;
  bytes.reserve(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '%' && i + 2 < v.size()) {
      int hi = hex_value(v[i + 1]), lo = hex_value(v[i + 2]);
      if (hi >= 0 && lo >= 0) {
        bytes.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    bytes.push_back(v[i]);
  }
  return utf8_lossy(bytes);
}

std::string raw_body(const Request& r) {
  if (!r.raw) throw CommandError("请求格式不对");
  return r.bytes;
}

}  // namespace penlume
