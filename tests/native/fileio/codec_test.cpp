/*
 * Unit tests for the text codecs: gb18030 decoding and encoding against fixed vectors and a full
 * round trip, UTF-16 in both byte orders, and lossy UTF-8 decoding together with the block-based
 * validator. Expectations are written as code points and turned into UTF-8 by utf8, and byte
 * output is compared through hex so that a failure shows readable bytes.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/text_codecs.h"
#include "platform/utf8.h"

namespace penlume {
namespace {

// Appends each code point's UTF-8 form, so tests can state expected text as code points.
std::string utf8(std::u32string_view cps) {
  std::string out;
  for (char32_t c : cps) append_utf8(out, c);
  return out;
}

// Byte strings with NUL inside.
template <std::size_t N>
std::string B(const char (&s)[N]) {
  // N counts the terminating NUL, so N - 1 keeps every embedded NUL: B("a\0b") is three bytes.
  return std::string(s, N - 1);
}

// Upper-case byte pairs separated by spaces: "a\x81" becomes "61 81".
std::string hex(std::string_view bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out.push_back(' ');
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

struct DecodeCase {
  const char* name;
  std::string bytes;
  std::u32string expected;
};

TEST(Gb18030, DecodesStandardVectors) {
  // Error cases show how much is consumed: in "\x81\x30\x81\x41" the fourth byte is no digit, so
  // the lead gives U+FFFD, 0x30 comes back as "0", and 0x81 0x41 then decode as a two-byte pair to
  // U+4E04.
  const DecodeCase cases[] = {
      {"0x80 is the euro sign", "\x80", U"\u20AC"},
      {"A3A0 is the ideographic space", "\xA3\xA0", U"\u3000"},
      {"A1A1 too", "\xA1\xA1", U"\u3000"},
      {"first two-byte pointer", "\x81\x40", U"\u4E02"},
      {"first four-byte pointer", "\x81\x30\x81\x30", U"\u0080"},
      {"pointer 7457", "\x81\x35\xF4\x37", U"\uE7C7"},
      {"last BMP range", "\x84\x31\xA4\x39", U"\uFFFF"},
      {"just past the BMP ranges", "\x84\x31\xA5\x30", U"\uFFFD"},
      {"first supplementary", "\x90\x30\x81\x30", U"\U00010000"},
      {"last supplementary", "\xE3\x32\x9A\x35", U"\U0010FFFF"},
      {"past U+10FFFF", "\xE3\x32\x9A\x36", U"\uFFFD"},
      {"FE39FE39", "\xFE\x39\xFE\x39", U"\uFFFD"},
      {"0xFF", "\xFF", U"\uFFFD"},
      {"lead at the end", "a\x81", U"a\uFFFD"},
      {"lead and digit at the end", "\x81\x30", U"\uFFFD"},
      {"three of four at the end", "\x81\x30\x81", U"\uFFFD"},
      {"digit then ASCII: both given back", "\x81\x30\x41", U"\uFFFD0A"},
      {"fourth byte not a digit: three given back", "\x81\x30\x81\x41", U"\uFFFD0\u4E04"},
      {"ASCII second byte given back", "\x81\x7F", U"\uFFFD\x7F"},
      {"unmapped non-ASCII second byte eaten", "\x81\xFF" "a", U"\uFFFDa"},
      {"a lead byte is also a second byte", "\x81\x81\x40", U"\u4E96@"},
      {"ASCII runs pass", "plain ASCII text, longer than eight", U"plain ASCII text, longer than eight"},
  };
  // A second byte below 0x80 is left for the next character, while an unmapped one from 0x80 up is
  // consumed with its lead.
  for (const auto& c : cases) EXPECT_EQ(decode_gb18030(c.bytes), utf8(c.expected)) << c.name;
}

TEST(Gb18030, EncodesStandardVectors) {
  struct Case {
    char32_t cp;
    std::string bytes;
  } cases[] = {
      {0x80, "\x81\x30\x81\x30"}, {0x20AC, "\xA2\xE3"},          {0x3000, "\xA1\xA1"},
      {0xE5E5, "&#58853;"},       {0xE78D, "\xA6\xD9"},          {0xE864, "\xFE\xA0"},
      {0xE7C7, "\x81\x35\xF4\x37"}, {0xFFFF, "\x84\x31\xA4\x39"}, {0x10000, "\x90\x30\x81\x30"},
      {0x10FFFF, "\xE3\x32\x9A\x35"}, {0x4E02, "\x81\x40"},
  };
  // U+E5E5 has no gb18030 bytes and comes out as the decimal reference &#58853;, 58853 being
  // 0xE5E5; U+0080 needs the four-byte form.
  for (const auto& c : cases) {
    // std::hex makes the failure message show the code point in hexadecimal.
    EXPECT_EQ(hex(encode_gb18030(utf8(std::u32string(1, c.cp)))), hex(c.bytes)) << std::hex << static_cast<std::uint32_t>(c.cp);
  }
  // A reference, then characters that double in size: the output buffer must keep up.
  EXPECT_EQ(encode_gb18030(utf8(U"a\uE5E5\u0080\u0080\u0080b")),
            "a&#58853;\x81\x30\x81\x30\x81\x30\x81\x30\x81\x30\x81\x30" "b");
}

// A reference is longer than twice the character it stands for: a run of them followed by
// plain text once overran the output and lost that text.
TEST(Gb18030, RunsOfReferencesKeepTheTextAfterThem) {
  // Each reference turns 3 input bytes into 8, so 40 references make 120 bytes into 320 before the
  // trailing letters.
  for (std::size_t refs : {1u, 4u, 13u, 14u, 15u, 40u}) {
    for (std::size_t tail : {1u, 9u, 10u, 64u}) {
      std::string text, expected;
      for (std::size_t i = 0; i < refs; ++i) {
        text += "\xEE\x97\xA5";
        expected += "&#58853;";
      }
      text += std::string(tail, 'z');
      expected += std::string(tail, 'z');
      EXPECT_EQ(encode_gb18030(text), expected) << refs << " references, " << tail << " letters";
    }
  }
}

TEST(Gb18030, EveryScalarValueRoundTrips) {
  // Left out: U+E5E5, which has no bytes, and the encoder-only rows kept for GB18030-2005,
  // whose bytes decode to the 2022 characters.
  const std::u32string exceptions = U"\uE5E5\uE78D\uE78E\uE78F\uE790\uE791\uE792\uE793\uE794"
                                    U"\uE795\uE796\uE81E\uE826\uE82B\uE82C\uE832\uE843\uE854\uE864";
  // All scalar values go into one string, which is encoded and decoded once.
  std::u32string all;
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    // Surrogates are skipped because they are not scalar values.
    if ((cp >= 0xD800 && cp <= 0xDFFF) || exceptions.find(cp) != std::u32string::npos) continue;
    all.push_back(cp);
  }
  const std::string text = utf8(all);
  // Using == inside EXPECT_TRUE keeps a failure from printing both multi-megabyte strings.
  EXPECT_TRUE(decode_gb18030(encode_gb18030(text)) == text);
  for (char32_t cp : exceptions) {
    // Each left-out character must come back as something else, which confirms that these really
    // do not round-trip.
    EXPECT_NE(decode_gb18030(encode_gb18030(utf8(std::u32string(1, cp)))), utf8(std::u32string(1, cp)));
  }
}

TEST(Utf16, DecodesWithReplacement) {
  struct Case {
    const char* name;
    std::string le;  // the big-endian case is the same units byte-swapped
    std::u32string expected;
  } cases[] = {
      {"plain", B("a\0\x00\x4E"), U"a\u4E00"},
      {"surrogate pair", B("\x3D\xD8\x00\xDE"), U"\U0001F600"},
      {"lone trailing surrogate", B("\x00\xDE" "a\0"), U"\uFFFDa"},
      {"leading surrogate then a letter", B("\x3D\xD8" "a\0"), U"\uFFFDa"},
      {"leading surrogate twice", B("\x3D\xD8\x3D\xD8\x00\xDE"), U"\uFFFD\U0001F600"},
      {"leading surrogate at the end", B("\x3D\xD8"), U"\uFFFD"},
      {"leading surrogate and an odd byte", B("\x3D\xD8\x00"), U"\uFFFD"},
      {"odd last byte", B("a\0b"), U"a\uFFFD"},
      {"single byte", B("a"), U"\uFFFD"},
      {"empty", "", U""},
  };
  for (const auto& c : cases) {
    std::string be = c.le;
    // Swaps each pair of bytes to get the big-endian form; an odd final byte stays where it is and
    // is still odd.
    for (std::size_t i = 0; i + 1 < be.size(); i += 2) std::swap(be[i], be[i + 1]);
    EXPECT_EQ(decode_utf16le(c.le), utf8(c.expected)) << c.name;
    // Both byte orders must give the same text, including the replacements for lone surrogates and
    // odd final bytes.
    EXPECT_EQ(decode_utf16be(be), utf8(c.expected)) << c.name << " (big-endian)";
  }
}

TEST(Utf16, EncodesCodeUnits) {
  const std::string text = utf8(U"a\u4E00\U0001F600");
  // U+1F600 becomes the surrogate pair D83D DE00, written low byte first here and high byte first
  // below.
  EXPECT_EQ(hex(encode_utf16le(text)), "61 00 00 4E 3D D8 00 DE");
  EXPECT_EQ(hex(encode_utf16be(text)), "00 61 4E 00 D8 3D DE 00");
}

TEST(Utf8, ReplacesMaximalSubparts) {
  const DecodeCase cases[] = {
      {"truncated three-byte", "a\xE2\x82" "b", U"a\uFFFDb"},
      {"overlong two-byte", "\xC0\xAF", U"\uFFFD\uFFFD"},
      {"overlong four-byte lead", "\xF0\x80\x80", U"\uFFFD\uFFFD\uFFFD"},
      {"encoded surrogate", "\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"truncated four-byte", "\xF0\x9F\x98", U"\uFFFD"},
      {"stray continuation", "\x80" "abcdefghij", U"\uFFFDabcdefghij"},
      {"valid mix", "\xE4\xB8\x80\xF0\x9F\x98\x80", U"\u4E00\U0001F600"},
  };
  // Each maximal valid prefix becomes one U+FFFD: F0 9F 98 starts a valid four-byte sequence and
  // gives one, but after F0 the byte 80 is out of range, so each of those three bytes gives its
  // own.
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_lossy(c.bytes), utf8(c.expected)) << c.name;
    // A text is valid exactly when lossy decoding leaves it unchanged, and the validator must
    // agree.
    EXPECT_EQ(is_valid_utf8(c.bytes), utf8_lossy(c.bytes) == c.bytes) << c.name;
  }
}

// The validator works on 32-byte blocks; the decoder byte by byte. Random texts whose
// faults fall on every position of a block must get the same verdict from both.
TEST(Utf8, CheckAgreesWithTheDecoderAcrossBlockEdges) {
  std::mt19937 rng(7);
  const std::string pieces[] = {"a", "\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "\xED\x9F\xBF", "\xF4\x8F\xBF\xBF"};
  const unsigned char faults[] = {0x80, 0xBF, 0xC0, 0xC1, 0xC2, 0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
  int checked = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string s;
    // Pieces are added until the length is reached, so a text runs to about 130 bytes and spans
    // several 32-byte blocks.
    std::size_t len = rng() % 130;
    while (s.size() < len) s += pieces[rng() % std::size(pieces)];
    // Every fourth round stays unaltered; the others get one fault byte at a random place, and
    // half of those are cut right after it.
    if (round % 4 != 0 && !s.empty()) {
      std::size_t at = rng() % s.size();
      s[at] = static_cast<char>(faults[rng() % std::size(faults)]);
      if (rng() % 2) s.resize(at + 1);
    }
    bool expected = utf8_lossy(s) == s;
    if (is_valid_utf8(s) != expected) {
      ADD_FAILURE() << "verdict differs on " << hex(s);
      // Stops after six reported differences.
      if (++checked > 5) break;
    }
  }
  // A sequence cut short at every offset, then ASCII to the end of the next block.
  for (std::size_t at = 0; at < 70; ++at) {
    for (std::string cut : {"\xC3", "\xE4", "\xE4\xB8", "\xF0\x9F\x98"}) {
      std::string s = std::string(at, 'a') + cut + std::string(40, 'a');
      EXPECT_FALSE(is_valid_utf8(s)) << hex(cut) << " at " << at;
      // The second check ends the text right after the cut sequence, so the fault lies at the very
      // end of the input.
      EXPECT_FALSE(is_valid_utf8(s.substr(0, at + cut.size()))) << hex(cut) << " at the end, " << at;
    }
  }
}

}  // namespace
}  // namespace penlume
