#include "main/memory_file.h"

#include <sys/mman.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace penlume {

MemoryFile::MemoryFile() : fd_(::memfd_create("penlume-reply", MFD_CLOEXEC | MFD_ALLOW_SEALING)) {
  if (fd_ < 0) throw std::system_error(errno, std::generic_category());
}

MemoryFile::~MemoryFile() { ::close(fd_); }

bool MemoryFile::append(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(size_));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    size_ += static_cast<std::size_t>(n);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

long MemoryFile::append_from(int from, std::size_t count) {
  for (;;) {
    ssize_t n = ::sendfile(fd_, from, nullptr, count);
    if (n < 0 && errno == EINTR) continue;
    if (n > 0) size_ += static_cast<std::size_t>(n);
    return static_cast<long>(n);
  }
}

std::string MemoryFile::read_all() const {
  std::string out(size_, '\0');
  std::size_t at = 0;
  while (at < out.size()) {
    ssize_t n = ::pread(fd_, out.data() + at, out.size() - at, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::system_error(errno, std::generic_category());
    if (n == 0) throw std::system_error(EIO, std::generic_category());
    at += static_cast<std::size_t>(n);
  }
  return out;
}

}  // namespace penlume
