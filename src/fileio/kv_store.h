#pragma once
#include <filesystem>
#include <string>

#include "main/json.h"

namespace penlume {

// The file of a stored value: data folder, "state", the name with every character that is not
// a Unicode letter or digit, "-", "." or "_" turned into "_", then ".json". No name leaves "state".
std::filesystem::path kv_path(const std::filesystem::path& data_dir, const std::string& name);

// The stored value, or null when the file is missing, not a regular file, not UTF-8 or not JSON.
json kv_get(const std::filesystem::path& data_dir, const std::string& name);

// Stores the value's compact JSON through an atomic write. Throws std::system_error.
void kv_set(const std::filesystem::path& data_dir, const std::string& name, const json& value);

}  // namespace penlume
