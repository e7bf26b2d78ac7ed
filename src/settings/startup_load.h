#pragma once
#include <filesystem>

#include "main/app_state.h"

namespace penlume {

// Settings as start needs them: defaults merged with "settings.json" when it parses to an
// object. The secrets follow off the main thread (settings/secrets_load.h). Writes no file.
Settings load_settings_at_start(const std::filesystem::path& data_dir);

}  // namespace penlume
