#pragma once
#include <sys/mman.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

#include "main/request.h"
#include "platform/sealed_bytes.h"

namespace penlume::testing {

// A raw body as the lane hands it to a command: a sealed memory file, mapped, with its descriptor.
inline RawBytes sealed_body(const std::string& bytes) {
  int fd = sealed_copy(bytes.data(), bytes.size());
  void* data = fd < 0 ? MAP_FAILED : ::mmap(nullptr, bytes.size(), PROT_READ, MAP_PRIVATE, fd, 0);
  if (data == MAP_FAILED) throw std::runtime_error("no sealed body");
  std::shared_ptr<const void> keeper(data, [size = bytes.size(), fd](const void* p) {
    ::munmap(const_cast<void*>(p), size);
    ::close(fd);
  });
  return RawBytes(std::move(keeper), std::string_view(static_cast<const char*>(data), bytes.size()), fd);
}

}  // namespace penlume::testing
