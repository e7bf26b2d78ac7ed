#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

namespace penlume::net {

// Dotted numbers: each piece trimmed and read as an unsigned decimal ("+" allowed); a piece
// that is empty, holds anything else or overflows counts as 0.
std::vector<std::uint64_t> version_parts(std::string_view text);

// The first three positions decide, a missing one counting as 0.
bool is_newer_version(std::string_view remote, std::string_view current);

}  // namespace penlume::net
