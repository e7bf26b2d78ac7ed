#pragma once
#include <filesystem>
#include <string_view>

namespace penlume {

// Replaces `target` with `bytes` through a temporary file beside it and a rename, so readers
// see the old file or the new one. Throws std::system_error on failure.
void write_atomic(const std::filesystem::path& target, std::string_view bytes);

}  // namespace penlume
