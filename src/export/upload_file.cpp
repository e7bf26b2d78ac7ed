#include "export/upload_file.h"

namespace penlume {

// No image host client exists yet, so every upload meets the no-host answer.
std::variant<std::string, UploadFailure> upload_file(const json&, const std::filesystem::path&) {
  return UploadFailure{"还没有设置图床，请在“偏好设置 → 图片”里选择上传方式"};
}

}  // namespace penlume
