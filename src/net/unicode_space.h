#pragma once
#include <string_view>

namespace penlume::net {

// Cuts Unicode white space (U+3000 and the other White_Space code points) off both ends of
// UTF-8 text; bytes that are not valid UTF-8 are kept.
std::string_view trim_unicode_space(std::string_view text);

}  // namespace penlume::net
