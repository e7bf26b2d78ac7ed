#pragma once
#include <filesystem>
#include <string_view>

namespace penlume {

// Rewrites an existing regular file where it stands, for when its folder refuses a new file.
// The new length is reserved before any byte changes, so a full disk fails with the old
// bytes untouched; the file is shortened only after every new byte is written, then synced.
// Throws std::system_error.
void write_in_place(const std::filesystem::path& target, std::string_view bytes);

}  // namespace penlume
