#pragma once
#include <string>
#include <string_view>

namespace penlume {

// Full Unicode lower-casing of UTF-8 text (ICU, root locale): "ẞ" gives "ß", "İ" gives "i̇".
std::string lower_full(std::string_view utf8);
// Unicode White_Space, U+3000 and U+00A0 included.
bool is_white_space(char32_t c);
// White_Space as an RE2 character class: RE2's \s knows ASCII only.
inline constexpr std::string_view kWhiteSpaceClass =
    "[\\t\\n\\x{0B}\\f\\r \\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}]";
// `text` without White_Space at either end.
std::string_view trim_white_space(std::string_view text);
// Decimal digits of any script (\p{Nd}).
bool is_decimal_digit(char32_t c);
// The scalar value at `i` of valid UTF-8, advancing `i` past it.
char32_t next_scalar(std::string_view s, std::size_t& i);

}  // namespace penlume
