#pragma once
#include <filesystem>

#include "main/app_state.h"

namespace penlume {

// Settings as start needs them: defaults merged with "settings.json" when it parses to an
// object, then the secrets. Writes no file.
Settings load_settings_at_start(const std::filesystem::path& data_dir);

}  // namespace penlume
