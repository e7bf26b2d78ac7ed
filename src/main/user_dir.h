#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace penlume {

// The folder `open_user_dir` opens: the data folder, or `sub` inside it. Nothing when `sub`
// could leave the data folder (absolute, a ".." component, NUL).
std::optional<std::filesystem::path> user_dir_target(const std::filesystem::path& data_dir,
                                                     const std::optional<std::string>& sub);

}  // namespace penlume
