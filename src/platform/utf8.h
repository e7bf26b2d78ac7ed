#pragma once
#include <string>
#include <string_view>

namespace penlume {

bool is_valid_utf8(std::string_view bytes);
// WHATWG UTF-8 decode with replacement: each maximal ill-formed subpart becomes one U+FFFD.
std::string utf8_lossy(std::string_view bytes);
// Appends the UTF-8 form of a scalar value.
void append_utf8(std::string& out, char32_t cp);

}  // namespace penlume
