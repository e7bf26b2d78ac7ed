#pragma once
#include <filesystem>
#include <optional>

namespace penlume {

// The folder that stands in for the roaming application-data folder: $XDG_CONFIG_HOME,
// else ~/.config; nothing when neither resolves to an absolute path.
std::optional<std::filesystem::path> roaming_app_data();
std::filesystem::path system_temp_dir();
// The user's Documents folder (XDG user dirs), else the home folder; nothing when neither is known.
std::optional<std::filesystem::path> documents_dir();
// roaming_app_data() (else the temporary folder) joined with "Penlume".
std::filesystem::path data_dir();

}  // namespace penlume
