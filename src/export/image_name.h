#pragma once
#include <string>

namespace penlume {

struct ImageName {
  std::string stem;       // letters, digits and "-" of any script; anything else "_"
  std::string extension;  // with its dot, as the page named it
};

// The stored name of a picture the page called `name`: at most 40 characters of stem, ".png"
// when it has no extension, "image" when no stem is left.
ImageName clean_image_name(const std::string& name);

}  // namespace penlume
