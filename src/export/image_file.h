#pragma once
#include <filesystem>
#include <functional>
#include <string_view>

#include "export/image_name.h"

namespace penlume {

// Writes `bytes` to a new file in `folder` named stem + extension, or stem-1, stem-2 ...
// when taken. Each name is created exclusively and never through a link, so parallel saves
// never overwrite each other; a failed write removes its file. Throws std::system_error.
std::filesystem::path write_new_image(const std::filesystem::path& folder, const ImageName& name,
                                      std::string_view bytes);
// The same with the bytes written by `fill` into the new file's descriptor.
std::filesystem::path write_new_image(const std::filesystem::path& folder, const ImageName& name,
                                      const std::function<void(int)>& fill);

}  // namespace penlume
