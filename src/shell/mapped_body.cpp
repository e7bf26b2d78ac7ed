/*
 * Maps a sealed file read-only and ties the mapping and a private duplicate descriptor to one
 * shared keeper that releases both.
 */
#include "shell/mapped_body.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/sealed_bytes.h"

namespace penlume::shell {

std::optional<RawBytes> map_sealed(int fd) {
  auto size = sealed_size(fd);
  if (!size) return std::nullopt;
  // mmap refuses a length of zero, so an empty file gives an empty body.
  if (*size == 0) return RawBytes();
  void* data = ::mmap(nullptr, *size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (data == MAP_FAILED) return std::nullopt;
  int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) {
    ::munmap(data, *size);
    return std::nullopt;
  }
  std::shared_ptr<const void> keeper(data, [size = *size, own](const void* p) {
    ::munmap(const_cast<void*>(p), size);
    ::close(own);
  });
  return RawBytes(std::move(keeper), std::string_view(static_cast<const char*>(data), *size), own);
}

}  // namespace penlume::shell
