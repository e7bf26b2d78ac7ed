/*
 * Validates and repairs UTF-8 against the Unicode well-formed byte ranges. ASCII runs are skipped
 * a machine word at a time, and every other byte starts a sequence that sequence_at checks.
 * is_valid_utf8 defers to the AVX2 checker when the processor has it; utf8_lossy replaces each
 * maximal ill-formed subpart with one U+FFFD.
 */
#include "platform/utf8.h"

#include <cstdint>
#include <cstring>

#include "platform/utf8_simd.h"

namespace penlume {
namespace {

// U+FFFD encoded as UTF-8.
constexpr char kReplacementUtf8[] = "\xEF\xBF\xBD";

// Length of the well-formed sequence at `i`, or 0 with `bad` set to the length of the
// maximal ill-formed subpart to replace.
std::size_t sequence_at(std::string_view s, std::size_t i, std::size_t& bad) {
  const auto b = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
  std::uint8_t c = b(i);
  if (c < 0x80) return 1;
  std::size_t need;
  std::uint8_t lo = 0x80, hi = 0xBF;
  // Leads C0, C1 and F5 to FF, and bare continuation bytes, fall to the last branch with bad = 1.
  if (c >= 0xC2 && c <= 0xDF) need = 1;
  else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    // E0 needs a second byte of at least A0, which rules out overlong forms; ED allows at most 9F,
    // which rules out surrogates. F0 and F4 bound four-byte sequences the same way.
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    bad = 1;
    return 0;
  }
  std::size_t k = 1;
  for (; k <= need; ++k) {
    // Input that ends inside a sequence is ill-formed, and `bad` covers the lead plus the
    // continuations already accepted: "E2 82" at the end gives bad = 2 and one replacement, while
    // "E0 80" gives bad = 1, and the 80 is then replaced on its own.
    if (i + k >= s.size()) break;
    std::uint8_t t = b(i + k);
    if (k == 1 ? (t < lo || t > hi) : (t < 0x80 || t > 0xBF)) break;
  }
  if (k > need) return need + 1;
  bad = k;
  return 0;
}

// Length of the run of ASCII bytes at `i`, read eight at a time: most text is mostly ASCII.
std::size_t ascii_run(std::string_view s, std::size_t i) {
  std::size_t start = i;
  while (i + 8 <= s.size()) {
    std::uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    // Any byte with its high bit set stops the word loop; the byte loop below then finds where the
    // run ends.
    if (w & 0x8080808080808080ull) break;
    i += 8;
  }
  while (i < s.size() && static_cast<std::uint8_t>(s[i]) < 0x80) ++i;
  return i - start;
}

}  // namespace

bool is_valid_utf8(std::string_view s) {
  if (auto fast = utf8_check_avx2(s)) return *fast;
  std::size_t i = 0, bad = 0;
  while (i < s.size()) {
    i += ascii_run(s, i);
    // sequence_at needs `i` inside the string, which this check and the stop of ascii_run
    // guarantee.
    if (i == s.size()) break;
    std::size_t n = sequence_at(s, i, bad);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string utf8_lossy(std::string_view s) {
  std::string out;
  // The reserve is only a start: each replaced byte grows one input byte into three.
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t run = ascii_run(s, i);
    out.append(s.substr(i, run));
    i += run;
    if (i == s.size()) break;
    std::size_t bad = 0;
    std::size_t n = sequence_at(s, i, bad);
    if (n) {
      out.append(s.substr(i, n));
      i += n;
    } else {
      out.append(kReplacementUtf8);
      i += bad;
    }
  }
  return out;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace penlume
