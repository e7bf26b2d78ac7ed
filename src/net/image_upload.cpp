/*
 * Picks the uploader by the settings' "uploadMode", which must be "picgo" or "custom"; any other
 * value, including a missing one, yields failure text and sends nothing.
 */
#include "net/image_upload.h"

#include "net/json_str_field.h"
#include "net/upload_protocols.h"

namespace penlume::net {

UploadResult upload_image_file(const json& settings, const std::filesystem::path& file, long limit_seconds) {
  std::string mode = json_str_field(settings, "uploadMode");
  if (mode == "picgo") return picgo_upload(settings, file, limit_seconds);
  if (mode == "custom") return multipart_upload(settings, file, limit_seconds);
  return {std::nullopt, "还没有设置图床，请在“偏好设置 → 图片”里选择上传方式"};
}

}  // namespace penlume::net
