#pragma once
#include <string>
#include <string_view>

namespace penlume {

// The SHA-1 digest of the bytes as 40 lower-case hexadecimal digits.
std::string sha1_hex(std::string_view bytes);

}  // namespace penlume
