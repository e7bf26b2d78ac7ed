#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace penlume {

// The file a reference in a document names: asset URLs of the page, "file:" URLs of this
// machine, absolute paths, or paths relative to `base`. Data and web URLs name nothing.
std::optional<std::filesystem::path> resolve_reference(std::string_view reference,
                                                       const std::filesystem::path& base);

// The comparison form of a path: "." dropped, ".." taken back, "\" as "/", lower-cased.
std::string path_components(const std::filesystem::path& path);

// Ends in an image extension (png, jpg, jpeg, gif, webp, svg, bmp, avif, ico), any letter case.
bool is_image_name(std::string_view name);

}  // namespace penlume
