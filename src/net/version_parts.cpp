/*
 * Splits dotted version text into numbers and compares two versions on their first three
 * positions.
 */
#include "net/version_parts.h"

#include <charconv>

#include "net/unicode_space.h"

namespace penlume::net {
namespace {

std::uint64_t number_of(std::string_view piece) {
  piece = trim_unicode_space(piece);
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  if (piece.empty()) return 0;
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), n);
  // A non-digit or an overflow both give 0: " +3 " reads as 3, while "3a" and
  // "99999999999999999999" read as 0.
  return ec == std::errc() && end == piece.data() + piece.size() ? n : 0;
}

}  // namespace

std::vector<std::uint64_t> version_parts(std::string_view text) {
  std::vector<std::uint64_t> parts;
  for (;;) {
    std::size_t dot = text.find('.');
    // Every piece counts, so "1..2" gives 1, 0, 2, and empty text gives a single 0.
    parts.push_back(number_of(text.substr(0, dot)));
    if (dot == std::string_view::npos) return parts;
    text.remove_prefix(dot + 1);
  }
}

bool is_newer_version(std::string_view remote, std::string_view current) {
  // An empty remote is never newer, even though it would read as 0.
  if (remote.empty()) return false;
  auto r = version_parts(remote), c = version_parts(current);
  for (std::size_t i = 0; i < 3; ++i) {
    std::uint64_t a = i < r.size() ? r[i] : 0, b = i < c.size() ? c[i] : 0;
    if (a != b) return a > b;
  }
  return false;
}

}  // namespace penlume::net
