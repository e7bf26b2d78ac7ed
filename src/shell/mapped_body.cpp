#include "shell/mapped_body.h"

#include <sys/mman.h>

#include "platform/sealed_bytes.h"

namespace penlume::shell {

std::optional<RawBytes> map_sealed(int fd) {
  auto size = sealed_size(fd);
  if (!size) return std::nullopt;
  if (*size == 0) return RawBytes();
  void* data = ::mmap(nullptr, *size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (data == MAP_FAILED) return std::nullopt;
  std::shared_ptr<const void> keeper(data, [size = *size](const void* p) { ::munmap(const_cast<void*>(p), size); });
  return RawBytes(std::move(keeper), std::string_view(static_cast<const char*>(data), *size));
}

}  // namespace penlume::shell
