#pragma once
#include <curl/curl.h>

#include <cstdint>

#include "platform/sealed_bytes.h"

namespace penlume::net {

// A request body that came from the page as a sealed memory file, read from it as libcurl asks,
// into libcurl's own buffer: sent from a mapping instead, every page of it would be faulted in
// on its own, which costs several times the send.
class SealedBody {
 public:
  // `bytes.file` holds the body; it stays open while the transfer runs.
  explicit SealedBody(SourceBytes bytes) : bytes_(bytes) {}
  // The body as a body in memory is sent: POST's way, the method named by the caller.
  void attach(CURL* easy);

 private:
  static std::size_t on_read(char* buffer, std::size_t size, std::size_t n, void* self);
  static int on_seek(void* self, curl_off_t offset, int origin);
  SourceBytes bytes_;
  std::uint64_t offset_ = 0;
};

}  // namespace penlume::net
