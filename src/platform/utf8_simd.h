#pragma once
#include <optional>
#include <string_view>

namespace penlume {

// Whole-buffer UTF-8 check with AVX2, 32 bytes a step; empty when the processor lacks AVX2.
std::optional<bool> utf8_check_avx2(std::string_view bytes);

}  // namespace penlume
