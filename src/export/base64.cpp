/*
 * Encodes bytes as padded Base64. Each group of three bytes is read as a 24-bit value, and each
 * 12-bit half is looked up in a precomputed table of character pairs. A one- or two-byte tail is
 * finished with single-character lookups and '=' padding.
 */
#include "export/base64.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace penlume {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Two output characters per 12 input bits: half the table look-ups of one per 6 bits.
constexpr std::array<std::uint16_t, 4096> pair_table() {
  std::array<std::uint16_t, 4096> t{};
  for (unsigned i = 0; i < 4096; ++i) {
    auto hi = static_cast<unsigned char>(kAlphabet[i >> 6]);
    auto lo = static_cast<unsigned char>(kAlphabet[i & 63]);
    // The low byte holds the first character, so a memcpy on a little-endian machine lays the pair
    // out in order; the static_assert in base64_encode enforces that.
    t[i] = static_cast<std::uint16_t>(hi | (lo << 8));  // little-endian byte order in memory
  }
  return t;
}
constexpr auto kPairs = pair_table();

}  // namespace

void base64_encode(std::string_view bytes, char* out) {
  static_assert(std::endian::native == std::endian::little);
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size();
  std::size_t i = 0;
  for (; i + 3 <= n; i += 3, out += 4) {
    std::uint32_t v = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8) | in[i + 2];
    // Example: bytes 0x4D 0x61 0x6E give v = 0x4D616E; 0x4D6 and 0x16E look up the pairs "TW" and
    // "Fu".
    std::uint16_t a = kPairs[v >> 12], b = kPairs[v & 0xFFF];
    std::memcpy(out, &a, 2);
    std::memcpy(out + 2, &b, 2);
  }
  if (i == n) return;
  std::uint32_t v = std::uint32_t{in[i]} << 16;
  // A one-byte tail keeps the missing bytes at zero and ends in two '='; a two-byte tail gives
  // three characters and one '='.
  if (i + 1 < n) v |= std::uint32_t{in[i + 1]} << 8;
  out[0] = kAlphabet[(v >> 18) & 63];
  out[1] = kAlphabet[(v >> 12) & 63];
  out[2] = i + 1 < n ? kAlphabet[(v >> 6) & 63] : '=';
  out[3] = '=';
}

}  // namespace penlume
