/*
 * Walks parsed JSON along dotted paths and checks whether a text can serve as a link target. Each
 * path piece goes through step: all-digit pieces become array indexes with overflow checked, and
 * other pieces become member names. is_url_text decodes UTF-8 by hand just far enough to test each
 * code point against a set of space and control characters.
 */
#include "net/answer_url.h"

#include <limits>

namespace penlume::net {
namespace {

bool is_digit_piece(std::string_view piece) {
  // One leading "+" is allowed, so "+2" indexes like "2"; "+" alone is not a digit piece.
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  if (piece.empty()) return false;
  for (char c : piece) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The index a digit piece names; none when it is too long for one.
bool index_of(std::string_view piece, std::size_t& out) {
  if (piece.front() == '+') piece.remove_prefix(1);
  std::size_t n = 0;
  for (char c : piece) {
    auto d = static_cast<std::size_t>(c - '0');
    // Tests that n*10+d fits before computing it, so a 30-digit index fails instead of wrapping.
    if (n > (std::numeric_limits<std::size_t>::max() - d) / 10) return false;
    n = n * 10 + d;
  }
  out = n;
  return true;
}

const json* step(const json& v, std::string_view piece) {
  // A digit piece is never tried as a member name, so "0" cannot reach the member of {"0": x}.
  if (is_digit_piece(piece)) {
    std::size_t i = 0;
    if (!v.is_array() || !index_of(piece, i) || i >= v.size()) return nullptr;
    return &v[i];
  }
  if (!v.is_object()) return nullptr;
  auto it = v.find(std::string(piece));
  return it == v.end() ? nullptr : &*it;
}

bool is_space_or_control(char32_t c) {
  return c <= 0x20 || (c >= 0x7F && c <= 0xA0) || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

}  // namespace

const json* json_at_dotted_path(const json& root, std::string_view path) {
  const json* at = &root;
  while (at) {
    std::size_t dot = path.find('.');
    std::string_view piece = path.substr(0, dot);
    // Empty pieces leave at unchanged, so "a..b" and ".a" reach the same values as "a.b" and "a".
    if (!piece.empty()) at = step(*at, piece);
    if (dot == std::string_view::npos) break;
    path.remove_prefix(dot + 1);
  }
  return at;
}

bool is_url_text(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    char32_t c = b;
    std::size_t len = 1;
    if (b >= 0xF0) len = 4, c = b & 0x07;
    else if (b >= 0xE0) len = 3, c = b & 0x0F;
    else if (b >= 0xC0) len = 2, c = b & 0x1F;
    // For a sequence cut short by the end of the text, only the bytes present are folded in.
    for (std::size_t k = 1; k < len && i + k < s.size(); ++k) c = c << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    if (is_space_or_control(c)) return false;
    i += len;
  }
  return true;
}

}  // namespace penlume::net
