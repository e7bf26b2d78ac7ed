#pragma once
#include <filesystem>
#include <string>

#include "main/json.h"

namespace penlume {

// Where pictures of untitled documents go: $XDG_CACHE_HOME/Penlume/assets, else
// ~/.cache/Penlume/assets. Not the shared temporary folder, which boot empties while drafts
// still point there.
std::filesystem::path untitled_images_dir();

// The folder a picture of `doc_path` (empty: untitled) is stored in, by the settings
// `imageFolder` and `imageCustomDir`.
std::filesystem::path image_folder(const std::string& doc_path, const json& settings);

}  // namespace penlume
