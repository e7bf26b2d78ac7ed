#pragma once
#include <filesystem>
#include <string>
#include <variant>

#include "main/json.h"

namespace penlume {

struct UploadFailure {
  std::string text;
};

// Hands a stored picture to the image host the settings name: its URL, or why not.
std::variant<std::string, UploadFailure> upload_file(const json& settings, const std::filesystem::path& file);

}  // namespace penlume
