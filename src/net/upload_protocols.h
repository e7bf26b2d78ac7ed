#pragma once
#include "net/image_upload.h"

namespace penlume::net {

// A local PicGo or PicList server: it is told the file's path and reads the file itself.
UploadResult picgo_upload(const json& settings, const std::filesystem::path& file, long limit_seconds);
// Any endpoint taking the file as a multipart form and answering JSON or plain text.
UploadResult multipart_upload(const json& settings, const std::filesystem::path& file, long limit_seconds);

}  // namespace penlume::net
