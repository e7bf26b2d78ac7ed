#include <cstdint>

#include "platform/codec_scalars.h"
#include "platform/text_codecs.h"

namespace penlume {
namespace {

using codec::kReplacement;

bool is_lead(unsigned u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_trail(unsigned u) { return u >= 0xDC00 && u <= 0xDFFF; }

template <bool BigEndian>
unsigned unit_at(const unsigned char* p) {
  return BigEndian ? (p[0] << 8) | p[1] : (p[1] << 8) | p[0];
}

// The shared UTF-16 decoder: a leading surrogate not followed by a trailing one is an error
// and the unit after it is read again; a trailing surrogate alone or an odd last byte is an error.
template <bool BigEndian>
std::string decode_utf16(std::string_view bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::string out;
  out.resize(n / 2 * 3 + 3);
  char* o = out.data();
  std::size_t i = 0;
  while (i + 2 <= n) {
    unsigned u = unit_at<BigEndian>(s + i);
    i += 2;
    if (u < 0x80) {
      *o++ = static_cast<char>(u);
    } else if (is_lead(u)) {
      if (i + 2 <= n && is_trail(unit_at<BigEndian>(s + i))) {
        unsigned t = unit_at<BigEndian>(s + i);
        i += 2;
        o = codec::put_utf8(o, 0x10000 + ((u - 0xD800) << 10) + (t - 0xDC00));
      } else if (i + 2 > n) {
        // Lead surrogate at the end, perhaps with an odd byte after it: one error in all.
        o = codec::put_utf8(o, kReplacement);
        i = n;
        break;
      } else {
        o = codec::put_utf8(o, kReplacement);
      }
    } else if (is_trail(u)) {
      o = codec::put_utf8(o, kReplacement);
    } else {
      o = codec::put_utf8(o, u);
    }
  }
  if (i < n) o = codec::put_utf8(o, kReplacement);
  out.resize(static_cast<std::size_t>(o - out.data()));
  return out;
}

template <bool BigEndian>
std::string encode_utf16(std::string_view text) {
  codec::WellFormed in_text(text);
  std::string out;
  out.resize(in_text.size() * 2);
  char* o = out.data();
  auto put = [&](unsigned u) {
    *o++ = static_cast<char>(BigEndian ? u >> 8 : u & 0xFF);
    *o++ = static_cast<char>(BigEndian ? u & 0xFF : u >> 8);
  };
  for (const unsigned char* p = in_text.begin(); p < in_text.end();) {
    char32_t cp = codec::next_scalar(p);
    if (cp < 0x10000) {
      put(cp);
    } else {
      put(0xD800 + ((cp - 0x10000) >> 10));
      put(0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
  return out;
}

}  // namespace

std::string decode_utf16le(std::string_view bytes) { return decode_utf16<false>(bytes); }
std::string decode_utf16be(std::string_view bytes) { return decode_utf16<true>(bytes); }
std::string encode_utf16le(std::string_view text) { return encode_utf16<false>(text); }
std::string encode_utf16be(std::string_view text) { return encode_utf16<true>(text); }

}  // namespace penlume
