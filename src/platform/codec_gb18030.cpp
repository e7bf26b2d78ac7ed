#include <algorithm>
#include <cstring>

#include "gb18030_tables.inc"
#include "platform/codec_scalars.h"
#include "platform/text_codecs.h"

namespace penlume {
namespace {

using namespace gb18030_tables;
using codec::kReplacement;

constexpr std::uint32_t kNone = 0xFFFFFFFF;

// Index gb18030 ranges code point of a four-byte pointer.
std::uint32_t ranges_code_point(std::uint32_t pointer) {
  if ((pointer > 39419 && pointer < 189000) || pointer > 1237575) return kNone;
  if (pointer == 7457) return 0xE7C7;
  if (pointer >= 189000) return 0x10000 + pointer - 189000;
  const RangeRow* row = std::upper_bound(std::begin(kGbRanges), std::end(kGbRanges), pointer,
                                         [](std::uint32_t p, const RangeRow& r) { return p < r.pointer; });
  --row;
  return row->code_point + pointer - row->pointer;
}

// Index gb18030 ranges pointer of a code point without a two-byte form.
std::uint32_t ranges_pointer(std::uint32_t cp) {
  if (cp == 0xE7C7) return 7457;
  if (cp >= 0x10000) return 189000 + cp - 0x10000;
  const RangeRow* row = std::upper_bound(std::begin(kGbRanges), std::end(kGbRanges), cp,
                                         [](std::uint32_t c, const RangeRow& r) { return c < r.code_point; });
  --row;
  return row->pointer + cp - row->code_point;
}

bool in(unsigned b, unsigned lo, unsigned hi) { return b >= lo && b <= hi; }

bool all_ascii8(const unsigned char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return (w & 0x8080808080808080ull) == 0;
}

}  // namespace

// The decoder's state machine unrolled: at each lead byte the sequence is examined
// whole, and a failed sequence gives back the bytes the standard restores.
std::string decode_gb18030(std::string_view bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::string out;
  out.resize(n * 3);
  char* o = out.data();
  std::size_t i = 0;
  while (i < n) {
    if (i + 8 <= n && all_ascii8(s + i)) {
      std::memcpy(o, s + i, 8);
      o += 8;
      i += 8;
      continue;
    }
    unsigned b = s[i];
    if (b < 0x80) {
      *o++ = static_cast<char>(b);
      ++i;
      continue;
    }
    if (b == 0x80) {
      o = codec::put_utf8(o, 0x20AC);
      ++i;
      continue;
    }
    if (b == 0xFF) {
      o = codec::put_utf8(o, kReplacement);
      ++i;
      continue;
    }
    // b is a lead byte 0x81..0xFE.
    if (i + 1 >= n) {
      o = codec::put_utf8(o, kReplacement);
      ++i;
      continue;
    }
    unsigned b2 = s[i + 1];
    if (in(b2, 0x30, 0x39)) {
      if (i + 2 >= n) {  // end of input inside the sequence: one error for it all
        o = codec::put_utf8(o, kReplacement);
        i = n;
        continue;
      }
      unsigned b3 = s[i + 2];
      if (!in(b3, 0x81, 0xFE)) {  // second byte and this one go back to the queue
        o = codec::put_utf8(o, kReplacement);
        i += 1;
        continue;
      }
      if (i + 3 >= n) {
        o = codec::put_utf8(o, kReplacement);
        i = n;
        continue;
      }
      unsigned b4 = s[i + 3];
      if (!in(b4, 0x30, 0x39)) {  // second, third and this byte go back
        o = codec::put_utf8(o, kReplacement);
        i += 1;
        continue;
      }
      std::uint32_t pointer = (b - 0x81) * 12600 + (b2 - 0x30) * 1260 + (b3 - 0x81) * 10 + (b4 - 0x30);
      std::uint32_t cp = ranges_code_point(pointer);
      o = codec::put_utf8(o, cp == kNone ? kReplacement : cp);
      i += 4;
      continue;
    }
    std::uint32_t cp = 0;
    if (in(b2, 0x40, 0x7E) || in(b2, 0x80, 0xFE)) {
      std::uint32_t pointer = (b - 0x81) * 190 + (b2 - (b2 < 0x7F ? 0x40 : 0x41));
      cp = kGbDecode[pointer];
    }
    if (cp) {
      o = codec::put_utf8(o, cp);
      i += 2;
    } else {
      // An ASCII second byte is given back; any other is consumed with the lead.
      o = codec::put_utf8(o, kReplacement);
      i += b2 < 0x80 ? 1 : 2;
    }
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
  return out;
}

std::string encode_gb18030(std::string_view text) {
  codec::WellFormed in_text(text);
  // No character takes more than three bytes per UTF-8 byte (the reference "&#58853;" is
  // eight for three), so the buffer never has to grow inside the loop.
  std::string out;
  out.resize(in_text.size() * 3);
  char* o = out.data();
  const unsigned char* p = in_text.begin();
  const unsigned char* end = in_text.end();
  while (p < end) {
    if (p + 8 <= end && all_ascii8(p)) {
      std::memcpy(o, p, 8);
      o += 8;
      p += 8;
      continue;
    }
    char32_t cp = codec::next_scalar(p);
    if (cp < 0x80) {
      *o++ = static_cast<char>(cp);
      continue;
    }
    if (cp == 0xE5E5) {
      std::string ref = "&#" + std::to_string(cp) + ";";
      o = std::copy(ref.begin(), ref.end(), o);
      continue;
    }
    if (cp < 0x10000) {
      if (std::uint32_t pointer1 = kGbEncode[cp]) {
        std::uint32_t pointer = pointer1 - 1;
        std::uint32_t trail = pointer % 190;
        *o++ = static_cast<char>(pointer / 190 + 0x81);
        *o++ = static_cast<char>(trail + (trail < 0x3F ? 0x40 : 0x41));
        continue;
      }
    }
    std::uint32_t pointer = ranges_pointer(cp);
    *o++ = static_cast<char>(pointer / 12600 + 0x81);
    pointer %= 12600;
    *o++ = static_cast<char>(pointer / 1260 + 0x30);
    pointer %= 1260;
    *o++ = static_cast<char>(pointer / 10 + 0x81);
    *o++ = static_cast<char>(pointer % 10 + 0x30);
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
  return out;
}

}  // namespace penlume
