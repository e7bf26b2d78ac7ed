#pragma once
#include <cstdint>

namespace penlume {

// Wall-clock milliseconds since 1970-01-01 UTC; 0 when the clock reads an earlier time.
std::uint64_t now_ms();

}  // namespace penlume
