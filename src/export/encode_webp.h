#pragma once
#include <string>
#include <string_view>

namespace penlume {

// Lossy WebP of straight RGBA pixels, quality 0..1 as the canvas takes it.
// Throws std::invalid_argument for sizes the pixels do not fill or WebP cannot hold.
std::string encode_webp(std::string_view rgba, int width, int height, double quality);

}  // namespace penlume
