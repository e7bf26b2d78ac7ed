/*
 * Trims Unicode white space from both ends of UTF-8 text by reading whole encoded characters at
 * each end. Only the one-, two- and three-byte forms that can encode white space are decoded, and
 * anything else stops the trim.
 */
#include "net/unicode_space.h"

namespace penlume::net {
namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Length of the white-space character starting at `i`, or 0.
std::size_t space_at(std::string_view s, std::size_t i) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  std::size_t left = s.size() - i;
  // ASCII white space is tab through carriage return, plus space.
  if (b(0) < 0x80) return is_white_space(b(0)) ? 1 : 0;
  // The only two-byte white space characters are U+0085 and U+00A0, both led by 0xC2.
  if (b(0) == 0xC2 && left >= 2) return b(1) == 0x85 || b(1) == 0xA0 ? 2 : 0;
  if ((b(0) == 0xE1 || b(0) == 0xE2 || b(0) == 0xE3) && left >= 3) {
    // Example: U+3000 is E3 80 80, giving (3 << 12) | 0 | 0 = 0x3000.
    char32_t c = (char32_t(b(0) & 0x0F) << 12) | (char32_t(b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    bool continuation = (b(1) & 0xC0) == 0x80 && (b(2) & 0xC0) == 0x80;
    return continuation && is_white_space(c) ? 3 : 0;
  }
  return 0;
}

// Length of the white-space character ending at `end` (exclusive), or 0.
std::size_t space_before(std::string_view s, std::size_t end) {
  // Tries each length back from `end`; a hit needs the character found to end exactly at `end`, so
  // the trailing bytes of U+3000 alone do not match.
  for (std::size_t n = 1; n <= 3 && n <= end; ++n) {
    std::size_t len = space_at(s, end - n);
    if (len == n) return n;
  }
  return 0;
}

}  // namespace

std::string_view trim_unicode_space(std::string_view text) {
  std::size_t start = 0, end = text.size();
  while (start < end) {
    // The view is cut at `end`, so a lookup never reads past it.
    std::size_t n = space_at(text.substr(0, end), start);
    if (!n) break;
    start += n;
  }
  while (end > start) {
    std::size_t n = space_before(text.substr(0, end), end);
    // A character reaching back before `start` is left in place, so the two ends never overlap.
    if (!n || end - n < start) break;
    end -= n;
  }
  return text.substr(start, end - start);
}

}  // namespace penlume::net
