/*
 * Text helpers over UTF-8 built on ICU: full lower-casing, White_Space and decimal-digit tests,
 * scalar decoding and trimming. Pure ASCII takes byte-level paths, and other text goes through
 * ICU; lower_full converts UTF-8 to UTF-16 and back. trim_white_space uses next_scalar in both
 * directions, and next_scalar turns ill-formed bytes into U+FFFD, which is not white space.
 */
#include "workspace/unicode_text.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <vector>

namespace penlume {

std::string lower_full(std::string_view utf8) {
  // One byte of 0x80 or more sends the whole text through ICU. For ASCII, full lowering only maps
  // A–Z, so adding 32 matches it.
  bool ascii = true;
  for (unsigned char c : utf8) ascii = ascii && c < 0x80;
  std::string out(utf8);
  if (ascii) {
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
  }
  UErrorCode status = U_ZERO_ERROR;
  // UTF-16 never needs more units than UTF-8 has bytes, so size + 1 leaves room for a terminator.
  std::vector<UChar> wide(utf8.size() + 1);
  int32_t wide_len = 0;
  u_strFromUTF8(wide.data(), static_cast<int32_t>(wide.size()), &wide_len, utf8.data(),
                static_cast<int32_t>(utf8.size()), &status);
  // Ill-formed UTF-8 fails here, and the input comes back unchanged.
  if (U_FAILURE(status)) return out;
  // Lower-casing can lengthen the text (İ becomes i and a combining dot).
  std::vector<UChar> lower(static_cast<std::size_t>(wide_len) * 3 + 1);
  int32_t lower_len = u_strToLower(lower.data(), static_cast<int32_t>(lower.size()), wide.data(), wide_len, "",
                                   &status);
  if (U_FAILURE(status)) return out;
  // Each UTF-16 unit becomes at most three UTF-8 bytes.
  out.resize(static_cast<std::size_t>(lower_len) * 3);
  int32_t out_len = 0;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &out_len, lower.data(), lower_len, &status);
  // out was resized above, so the unchanged input is rebuilt from utf8.
  if (U_FAILURE(status)) return std::string(utf8);
  out.resize(static_cast<std::size_t>(out_len));
  return out;
}

bool is_white_space(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

bool is_decimal_digit(char32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9';
  return u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER;
}

char32_t next_scalar(std::string_view s, std::size_t& i) {
  UChar32 c;
  int32_t at = static_cast<int32_t>(i);
  U8_NEXT(s.data(), at, static_cast<int32_t>(s.size()), c);
  i = static_cast<std::size_t>(at);
  // U8_NEXT still advances past an ill-formed sequence, so callers always move forward. i must be
  // below s.size().
  return c < 0 ? 0xFFFD : static_cast<char32_t>(c);
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t next = start;
    if (!is_white_space(next_scalar(text, next))) break;
    start = next;
  }
  std::size_t end = text.size();
  // Example: "a" then U+3000 (E3 80 80) starts with end 4. lead walks back from 3 to 1, U+3000
  // decodes as white space, and end becomes 1, leaving "a". lead never goes below start.
  while (end > start) {
    // Step back to the lead byte of the last scalar.
    std::size_t lead = end - 1;
    while (lead > start && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80) --lead;
    std::size_t probe = lead;
    if (!is_white_space(next_scalar(text, probe))) break;
    end = lead;
  }
  return text.substr(start, end - start);
}

}  // namespace penlume
