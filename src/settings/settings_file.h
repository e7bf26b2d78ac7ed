#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "main/app_state.h"

namespace penlume {

// What start found in "settings.json".
struct SettingsFile {
  std::optional<json> object;  // the top-level object, when the file parsed to one
  bool unusable = false;       // the file was read but is not a JSON object
};

SettingsFile read_settings_file(const std::filesystem::path& path);
// The file's bytes: two-space indent, keys in byte order, UTF-8 unescaped, no final newline.
std::string settings_file_bytes(const json& values);
// Rewrites the file from `values`; failures are dropped and the change stays in memory.
// A file that did not parse at start is first kept as "settings.json.bad".
void save_settings(Settings& s);

}  // namespace penlume
