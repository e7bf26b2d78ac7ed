#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "main/json.h"

namespace penlume::net {

constexpr long kUploadLimitSeconds = 120;

// The picture's address on the host, or the text saying why there is none.
struct UploadResult {
  std::optional<std::string> url;
  std::string failure;
};

// Hands one picture on disk to the host that `settings` (a copy of the whole settings object)
// names: a PicGo-style uploader or a multipart endpoint. Never throws for the host's faults.
UploadResult upload_image_file(const json& settings, const std::filesystem::path& file,
                               long limit_seconds = kUploadLimitSeconds);

}  // namespace penlume::net
