#pragma once
#include <curl/curl.h>

#include <cstdint>
#include <filesystem>

namespace penlume::net {

// The picture to send, opened once: a regular file only (a FIFO named a.png would block the
// worker for ever), read from this descriptor while the form goes out, never held whole.
class ImagePart {
 public:
  // Throws std::system_error when the file cannot be opened or is not a regular file.
  explicit ImagePart(const std::filesystem::path& file);
  ~ImagePart();
  ImagePart(const ImagePart&) = delete;
  ImagePart& operator=(const ImagePart&) = delete;

  // Makes `part` read its bytes from the file.
  void attach(curl_mimepart* part);

 private:
  static std::size_t read(char* buffer, std::size_t size, std::size_t items, void* self);
  static int seek(void* self, curl_off_t offset, int origin);
  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::uint64_t at_ = 0;
};

}  // namespace penlume::net
