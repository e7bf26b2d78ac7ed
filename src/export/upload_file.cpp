/*
 * Uploads a stored picture through net::upload_image_file and returns its URL, or the failure text
 * wrapped in UploadFailure.
 */
#include "export/upload_file.h"

#include "net/image_upload.h"

namespace penlume {

std::variant<std::string, UploadFailure> upload_file(const json& settings, const std::filesystem::path& file) {
  net::UploadResult r = net::upload_image_file(settings, file);
  if (r.url) return *r.url;
  return UploadFailure{r.failure};
}

}  // namespace penlume
