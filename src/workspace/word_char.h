#pragma once
#include <optional>

namespace penlume {

// Alphabetic or numeric in the Unicode sense, or "_"; none (a line's start or end) is not.
bool is_word_char(std::optional<char32_t> c);

}  // namespace penlume
