#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace penlume {

struct UnusedImage {
  std::string path;
  std::uint64_t size;
  bool unsure;  // its name is mentioned, or a reader might see it where this reading cannot
};

// Images in the "assets" and "<stem>.assets" folders beside the Markdown documents under
// `root` that no document mentions by path. A document that cannot be read hides every
// picture beside it and above it. When the walk could not reach every document, there is
// no answer but `failure`: a partial list would offer pictures in use for deletion.
struct UnusedImages {
  std::vector<UnusedImage> images;
  std::optional<std::string> failure;
};
UnusedImages unused_images(const std::string& root);

}  // namespace penlume
