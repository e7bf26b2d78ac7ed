#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace penlume {

// The content type of an image file that an export may carry, by its extension in any
// letter case; nothing for any other file, which is never inlined.
std::optional<std::string_view> inline_image_type(std::string_view file_name);

// A local picture of an <img> tag: where its quoted source stands in the markup, and its file.
struct LocalPicture {
  std::size_t begin, end;
  std::filesystem::path file;
  std::string_view type;
  std::uint64_t size;
};

// The pictures that `inline_images` embeds, in the order of the markup.
std::vector<LocalPicture> local_pictures(std::string_view html, const std::optional<std::string>& doc_path);

// `html` with the local pictures of its <img> tags as data URLs; relative sources resolve
// against the folder of `doc_path`. A picture that cannot be inlined stays as it was.
std::string inline_images(std::string_view html, const std::optional<std::string>& doc_path);

}  // namespace penlume
