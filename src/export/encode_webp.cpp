/*
 * Rejects dimensions libwebp cannot hold and buffers that are not exactly width times height times
 * 4 bytes. It then encodes with libwebp's RGBA call at quality times 100.
 */
#include "export/encode_webp.h"

#include <webp/encode.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>

namespace penlume {

std::string encode_webp(std::string_view rgba, int width, int height, double quality) {
  if (width <= 0 || height <= 0 || width > WEBP_MAX_DIMENSION || height > WEBP_MAX_DIMENSION)
    throw std::invalid_argument("图片尺寸不对");
  if (rgba.size() != static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 4)
    throw std::invalid_argument("像素数据与尺寸不符");
  // The negated test also catches NaN, which fails both comparisons, so NaN falls back to 0.85
  // too.
  if (!(quality >= 0 && quality <= 1)) quality = 0.85;
  std::uint8_t* out = nullptr;
  std::size_t size = WebPEncodeRGBA(reinterpret_cast<const std::uint8_t*>(rgba.data()), width, height, width * 4,
                                    static_cast<float>(quality * 100), &out);
  // Owns libwebp's buffer so it is freed on every path, including the throw on a zero size.
  std::unique_ptr<std::uint8_t, void (*)(void*)> owned(out, WebPFree);
  if (size == 0) throw std::runtime_error("WebP 编码失败");
  return std::string(reinterpret_cast<const char*>(out), size);
}

}  // namespace penlume
