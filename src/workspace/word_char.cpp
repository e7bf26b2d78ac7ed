/*
 * Tests for a word character: an absent code point never is, ASCII uses range tests, and the rest
 * use ICU's Alphabetic property and numeric categories.
 */
#include "workspace/word_char.h"

#include <unicode/uchar.h>

namespace penlume {

bool is_word_char(std::optional<char32_t> c) {
  if (!c) return false;
  char32_t v = *c;
  if (v < 0x80) return v == '_' || (v >= '0' && v <= '9') || ((v | 0x20) >= 'a' && (v | 0x20) <= 'z');
  auto ch = static_cast<UChar32>(v);
  if (u_isUAlphabetic(ch)) return true;
  int type = u_charType(ch);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

}  // namespace penlume
