#pragma once
#include <cstddef>
#include <string_view>

namespace penlume {

// Standard Base64 with "=" padding and no line breaks.
constexpr std::size_t base64_size(std::size_t bytes) { return (bytes + 2) / 3 * 4; }
// Writes exactly base64_size(bytes.size()) characters at `out`.
void base64_encode(std::string_view bytes, char* out);

}  // namespace penlume
