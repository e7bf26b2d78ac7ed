#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/utf8.h"

namespace penlume::codec {

// Writes UTF-8 into a buffer sized up front; the decoders' hot loops avoid push_back.
inline char* put_utf8(char* out, char32_t cp) {
  if (cp < 0x80) {
    *out++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out++ = static_cast<char>(0xC0 | (cp >> 6));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (cp >> 12));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (cp >> 18));
    *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

inline constexpr char32_t kReplacement = 0xFFFD;

// Walks the scalar values of text that is known to be well-formed UTF-8.
inline char32_t next_scalar(const unsigned char*& p) {
  unsigned c = *p++;
  if (c < 0x80) return c;
  if (c < 0xE0) return ((c & 0x1F) << 6) | (*p++ & 0x3F);
  if (c < 0xF0) {
    char32_t cp = ((c & 0x0F) << 12) | ((p[0] & 0x3F) << 6) | (p[1] & 0x3F);
    p += 2;
    return cp;
  }
  char32_t cp = ((c & 0x07) << 18) | ((p[0] & 0x3F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
  p += 3;
  return cp;
}

// Encoders accept any bytes; ill-formed input is first repaired the standard way.
class WellFormed {
 public:
  explicit WellFormed(std::string_view text) {
    if (is_valid_utf8(text)) {
      view_ = text;
    } else {
      repaired_ = utf8_lossy(text);
      view_ = repaired_;
    }
  }
  const unsigned char* begin() const { return reinterpret_cast<const unsigned char*>(view_.data()); }
  const unsigned char* end() const { return begin() + view_.size(); }
  std::size_t size() const { return view_.size(); }

 private:
  std::string repaired_;
  std::string_view view_;
};

}  // namespace penlume::codec
