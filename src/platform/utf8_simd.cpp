/*
 * Checks a whole buffer for UTF-8 with AVX2, 32 bytes per step. Each byte is classified together
 * with the byte before it through three 16-entry lookups whose results are ANDed, and any error
 * bit left over is gathered into one accumulator. Checker carries the previous block, and whether
 * it ended inside a sequence, from one step to the next, so sequences may straddle blocks. finish
 * fails on any error bit or on input that ends mid-sequence. utf8_check_avx2 tests the processor
 * once and answers nothing without AVX2.
 */
#include "platform/utf8_simd.h"

#include <immintrin.h>

#include <cstdint>
#include <cstring>

namespace penlume {
namespace {

// The lookup method of Keiser and Lemire ("Validating UTF-8 in less than one instruction per
// byte"): three nibble lookups classify each byte pair, and the 3rd/4th-byte rule is checked
// against the bytes two and three back.
constexpr std::uint8_t TOO_SHORT = 1 << 0;
constexpr std::uint8_t TOO_LONG = 1 << 1;
constexpr std::uint8_t OVERLONG_3 = 1 << 2;
constexpr std::uint8_t TOO_LARGE = 1 << 3;
constexpr std::uint8_t SURROGATE = 1 << 4;
constexpr std::uint8_t OVERLONG_2 = 1 << 5;
constexpr std::uint8_t TOO_LARGE_1000 = 1 << 6;
constexpr std::uint8_t OVERLONG_4 = 1 << 6;
constexpr std::uint8_t TWO_CONTS = 1 << 7;
// Every kByte1Low entry holds these bits, so the low-nibble lookup never clears them and their
// verdict rests on the two high-nibble lookups.
constexpr std::uint8_t CARRY = TOO_SHORT | TOO_LONG | TWO_CONTS;

constexpr std::uint8_t kByte1High[16] = {
    TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG,
    TWO_CONTS, TWO_CONTS, TWO_CONTS, TWO_CONTS,
    TOO_SHORT | OVERLONG_2,
    TOO_SHORT,
    TOO_SHORT | OVERLONG_3 | SURROGATE,
    TOO_SHORT | TOO_LARGE | TOO_LARGE_1000 | OVERLONG_4,
};
constexpr std::uint8_t kByte1Low[16] = {
    CARRY | OVERLONG_3 | OVERLONG_2 | OVERLONG_4,
    CARRY | OVERLONG_2,
    CARRY,
    CARRY,
    CARRY | TOO_LARGE,
    CARRY | TOO_LARGE | TOO_LARGE_1000,
    CARRY | TOO_LARGE | TOO_LARGE_1000,
    CARRY | TOO_LARGE | TOO_LARGE_1000,
    CARRY | TOO_LARGE | TOO_LARGE_1000,
    CARRY | TOO_LARGE | TOO_LARGE_1000,
    CARRY | TOO_LARGE | TOO_LARGE_1000,
    CARRY | TOO_LARGE | TOO_LARGE_1000,
    CARRY | TOO_LARGE | TOO_LARGE_1000,
    CARRY | TOO_LARGE | TOO_LARGE_1000 | SURROGATE,
    CARRY | TOO_LARGE | TOO_LARGE_1000,
    CARRY | TOO_LARGE | TOO_LARGE_1000,
};
constexpr std::uint8_t kByte2High[16] = {
    TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT,
    TOO_LONG | OVERLONG_2 | TWO_CONTS | OVERLONG_3 | TOO_LARGE_1000 | OVERLONG_4,
    TOO_LONG | OVERLONG_2 | TWO_CONTS | OVERLONG_3 | TOO_LARGE,
    TOO_LONG | OVERLONG_2 | TWO_CONTS | SURROGATE | TOO_LARGE,
    TOO_LONG | OVERLONG_2 | TWO_CONTS | SURROGATE | TOO_LARGE,
    TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT,
};

__attribute__((target("avx2"))) __m256i table(const std::uint8_t (&t)[16]) {
  // _mm256_shuffle_epi8 looks up within each 128-bit lane, so the 16 entries are copied into both
  // lanes.
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t)));
}

// The input shifted by n bytes, with the end of the previous block coming in.
template <int N>
__attribute__((target("avx2"))) __m256i previous(__m256i input, __m256i prev_input) {
  // The permute joins the previous block's upper lane with this block's lower lane, and alignr
  // shifts each lane by N; with N = 1, byte 0 receives byte 31 of the previous block.
  return _mm256_alignr_epi8(input, _mm256_permute2x128_si256(prev_input, input, 0x21), 16 - N);
}

struct Checker {
  __m256i t1, t2, t3, low_nibble, incomplete_limits;
  __m256i error, prev_input, prev_incomplete;

  __attribute__((target("avx2"))) Checker() {
    t1 = table(kByte1High);
    t2 = table(kByte1Low);
    t3 = table(kByte2High);
    low_nibble = _mm256_set1_epi8(0x0F);
    // A block ends incomplete when one of its last three bytes starts a longer sequence.
    incomplete_limits = _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                         -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, static_cast<char>(0xEF),
                                         static_cast<char>(0xDF), static_cast<char>(0xBF));
    error = prev_input = prev_incomplete = _mm256_setzero_si256();
  }

  __attribute__((target("avx2"))) void step(__m256i input) {
    // In an all-ASCII block the lookups are skipped, and the only possible error is a sequence
    // left open by the previous block.
    if (_mm256_movemask_epi8(input) == 0) {
      error = _mm256_or_si256(error, prev_incomplete);
      prev_incomplete = _mm256_setzero_si256();
    } else {
      __m256i prev1 = previous<1>(input, prev_input);
      // A 16-bit shift also drags in bits from the neighbouring byte; the mask keeps only each
      // byte's own high nibble.
      __m256i high1 = _mm256_and_si256(_mm256_srli_epi16(prev1, 4), low_nibble);
      __m256i low1 = _mm256_and_si256(prev1, low_nibble);
      __m256i high2 = _mm256_and_si256(_mm256_srli_epi16(input, 4), low_nibble);
      __m256i special = _mm256_and_si256(_mm256_and_si256(_mm256_shuffle_epi8(t1, high1), _mm256_shuffle_epi8(t2, low1)),
                                         _mm256_shuffle_epi8(t3, high2));
      __m256i prev2 = previous<2>(input, prev_input);
      __m256i prev3 = previous<3>(input, prev_input);
      // The saturating subtraction leaves the high bit set only where the byte two back is at
      // least E0 (E2 becomes 82, C3 becomes 63), and likewise three back for F0 and above.
      __m256i third = _mm256_subs_epu8(prev2, _mm256_set1_epi8(static_cast<char>(0xE0 - 0x80)));
      __m256i fourth = _mm256_subs_epu8(prev3, _mm256_set1_epi8(static_cast<char>(0xF0 - 0x80)));
      __m256i must23 = _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(static_cast<char>(0x80)));
      // Bit 0x80 of `special` marks two continuations in a row, and must23 marks places where a
      // third or fourth byte is required; XOR cancels where they agree and leaves an error where
      // they differ.
      error = _mm256_or_si256(error, _mm256_xor_si256(must23, special));
      // Only the last three bytes can survive the subtraction: E2 as the last byte leaves 23, and
      // F0 third from the end leaves 01, marking a sequence still open.
      prev_incomplete = _mm256_subs_epu8(input, incomplete_limits);
    }
    prev_input = input;
  }

  __attribute__((target("avx2"))) bool finish() {
    // A sequence still open after the last block makes the input invalid.
    error = _mm256_or_si256(error, prev_incomplete);
    return _mm256_testz_si256(error, error);
  }
};

__attribute__((target("avx2"))) bool check(const unsigned char* s, std::size_t n) {
  Checker c;
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) c.step(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i)));
  if (i < n) {
    // A lead byte cut off by the end of the input is followed here by a zero byte, which the pair
    // lookups treat like any ASCII byte after a lead.
    alignas(32) unsigned char tail[32] = {};  // zero padding reads as ASCII
    std::memcpy(tail, s + i, n - i);
    c.step(_mm256_load_si256(reinterpret_cast<const __m256i*>(tail)));
  }
  return c.finish();
}

}  // namespace

std::optional<bool> utf8_check_avx2(std::string_view bytes) {
  // The function-local static runs the processor check once, on first use, in a thread-safe way.
  static const bool has_avx2 = __builtin_cpu_supports("avx2");
  if (!has_avx2) return std::nullopt;
  return check(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

}  // namespace penlume
