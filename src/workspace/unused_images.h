#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace penlume {

struct UnusedImage {
  std::string path;
  std::uint64_t size;
};

// Images in the "assets" and "<stem>.assets" folders beside the Markdown documents under
// `root` that no document refers to. When the walk could not read every document, there is
// no answer but `failure`: a partial list would offer pictures in use for deletion.
struct UnusedImages {
  std::vector<UnusedImage> images;
  std::optional<std::string> failure;
};
UnusedImages unused_images(const std::string& root);

}  // namespace penlume
