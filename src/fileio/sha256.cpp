/*
 * Computes SHA-256 incrementally. update keeps partial blocks in buf_ and hands whole 64-byte
 * blocks to kBlocks, which is chosen once between the processor's SHA instructions and the
 * portable rounds. Both block functions update the same eight-word state in place and must give
 * identical results. digest pads the input with its bit length, reads h_ out big-endian and
 * restarts, so one object can hash many messages in turn.
 */
#include "fileio/sha256.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace penlume {
namespace {

// Holds the 64 round constants; both block functions add one of them in each round.
constexpr std::uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

inline std::uint32_t rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

inline std::uint32_t load_be(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
}

// The portable rounds over n blocks of 64 bytes.
void blocks_plain(std::uint32_t* state, const unsigned char* p, std::size_t n) {
  // For each block, expands its 16 big-endian words into a 64-word schedule, runs 64 rounds on a
  // copy of the state, then adds the result back.
  for (; n > 0; --n, p += 64) {
    std::uint32_t w[64];
    for (int i = 0; i < 16; ++i) w[i] = load_be(p + 4 * i);
    for (int i = 16; i < 64; ++i) {
      std::uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      std::uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::uint32_t v[8];
    std::memcpy(v, state, sizeof v);
    for (int i = 0; i < 64; ++i) {
      // Copies all eight words before any is overwritten, since each round shifts them down one
      // place.
      const auto [a, b, c, d, e, f, g, h] = v;
      std::uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + kRound[i] + w[i];
      std::uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      v[7] = g;
      v[6] = f;
      v[5] = e;
      v[4] = d + t1;
      v[3] = c;
      v[2] = b;
      v[1] = a;
      v[0] = t1 + t2;
    }
    for (int i = 0; i < 8; ++i) state[i] += v[i];
  }
}

#if defined(__x86_64__)
// The processor's own SHA rounds: several times the portable speed, so hashing a file while it is
// sent costs little beside the send.
bool has_sha_rounds() {
  unsigned a, b, c, d;
  // Any failed query or missing flag answers false, and then the portable rounds are used.
  if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_SSE4_1) || !(c & bit_SSSE3)) return false;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  return (b & (1u << 29)) != 0;
}

__attribute__((target("sha,sse4.1,ssse3"))) void blocks_sha_ni(std::uint32_t* state, const unsigned char* p,
                                                                std::size_t n) {
  // This mask makes the loaded message words big-endian, as load_be does.
  const __m128i byte_swap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  // The state is stored as A to H; the instructions take it as the halves ABEF and CDGH, which the
  // shuffles and blend below build.
  __m128i tmp = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0xB1);
  __m128i state1 = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4)), 0x1B);
  __m128i state0 = _mm_alignr_epi8(tmp, state1, 8);  // ABEF
  state1 = _mm_blend_epi16(state1, tmp, 0xF0);       // CDGH
  for (; n > 0; --n, p += 64) {
    const __m128i abef = state0;
    const __m128i cdgh = state1;
    __m128i w[16];
    // Each pass takes four schedule words through four rounds, two per sha256rnds2, so 16 passes
    // make the 64 rounds. From the fifth pass on, the words are derived from the four groups
    // before them.
    for (int i = 0; i < 16; ++i) {
      if (i < 4) {
        w[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i)), byte_swap);
      } else {
        __m128i x = _mm_add_epi32(_mm_sha256msg1_epu32(w[i - 4], w[i - 3]), _mm_alignr_epi8(w[i - 1], w[i - 2], 4));
        w[i] = _mm_sha256msg2_epu32(x, w[i - 1]);
      }
      __m128i msg = _mm_add_epi32(w[i], _mm_loadu_si128(reinterpret_cast<const __m128i*>(kRound + 4 * i)));
      state1 = _mm_sha256rnds2_epu32(state1, state0, msg);
      // The second rounds instruction takes the upper two words of msg, which the shuffle moves
      // down.
      state0 = _mm_sha256rnds2_epu32(state0, state1, _mm_shuffle_epi32(msg, 0x0E));
    }
    state0 = _mm_add_epi32(state0, abef);
    state1 = _mm_add_epi32(state1, cdgh);
  }
  // Undoes the ABEF/CDGH layout, so h_ again holds A to H for digest and blocks_plain.
  tmp = _mm_shuffle_epi32(state0, 0x1B);       // FEBA
  state1 = _mm_shuffle_epi32(state1, 0xB1);    // DCHG
  state0 = _mm_blend_epi16(tmp, state1, 0xF0);  // DCBA
  state1 = _mm_alignr_epi8(state1, tmp, 8);     // HGFE
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), state0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), state1);
}

using Blocks = void (*)(std::uint32_t*, const unsigned char*, std::size_t);
// Chosen once during static initialization; every Sha256 then uses the same function.
const Blocks kBlocks = has_sha_rounds() ? blocks_sha_ni : blocks_plain;
#else
constexpr auto kBlocks = blocks_plain;
#endif

}  // namespace

void Sha256::restart() {
  static constexpr std::uint32_t kStart[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                              0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::memcpy(h_, kStart, sizeof h_);
  used_ = 0;
  total_ = 0;
}

void Sha256::update(std::string_view piece) {
  auto p = reinterpret_cast<const unsigned char*>(piece.data());
  std::size_t n = piece.size();
  total_ += n;
  // Fills a partial buffer first, and hashes nothing if the piece cannot complete it. For example,
  // with 60 bytes held and 10 given, 4 complete a block and 6 are kept.
  if (used_ > 0) {
    std::size_t take = std::min(n, sizeof buf_ - used_);
    std::memcpy(buf_ + used_, p, take);
    used_ += take;
    p += take;
    n -= take;
    if (used_ < sizeof buf_) return;
    kBlocks(h_, buf_, 1);
    used_ = 0;
  }
  // Hashes whole blocks directly from the piece; only the remainder under 64 bytes is copied to
  // buf_.
  kBlocks(h_, p, n / 64);
  p += n / 64 * 64;
  n %= 64;
  std::memcpy(buf_, p, n);
  used_ = n;
}

std::string Sha256::digest() {
  // Takes the length before the padding goes through update, which also adds to total_.
  const std::uint64_t bits = total_ * 8;
  unsigned char tail[72] = {0x80};
  // Pads so that the length field ends a block. With 10 bytes held, pad is 46 and 54 bytes fill
  // one block; with 60 held, pad is 60 and 68 bytes end a second block. At most 72 bytes are
  // needed, the size of tail.
  std::size_t pad = (used_ < 56 ? 56 : 120) - used_;
  for (int i = 0; i < 8; ++i) tail[pad + i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
  update(std::string_view(reinterpret_cast<const char*>(tail), pad + 8));
  std::string out;
  for (std::uint32_t word : h_) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((word >> shift) & 0xFF);
  }
  // Restarts so that the next update begins a new message.
  restart();
  return out;
}

std::string Sha256::hex() {
  static const char* digits = "0123456789abcdef";
  std::string out;
  // Goes through digest, so this call also restarts the hash.
  for (unsigned char c : digest()) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

}  // namespace penlume
