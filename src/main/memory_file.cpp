/*
 * Owns one anonymous sealable file descriptor, closed in the destructor, and tracks in size_ how
 * many bytes were appended. append and append_from both add at the file's current offset; read_all
 * reads back exactly size_ bytes.
 */
#include "main/memory_file.h"

#include <sys/sendfile.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/sealed_bytes.h"

namespace penlume {

MemoryFile::MemoryFile() : fd_(new_sealable()) {
  if (fd_ < 0) throw std::system_error(errno, std::generic_category());
}

MemoryFile::~MemoryFile() { ::close(fd_); }

// Both ways of adding write at the file's own offset, so they may follow one another.
bool MemoryFile::append(std::string_view bytes) {
  if (append_all(fd_, bytes.data(), bytes.size())) {
    size_ += bytes.size();
    return true;
  }
  int code = errno;
  // After a partial write, size_ is reset to the file offset so it counts the bytes that did land.
  // errno is restored because lseek may change it.
  off_t at = ::lseek(fd_, 0, SEEK_CUR);
  if (at >= 0) size_ = static_cast<std::size_t>(at);
  errno = code;
  return false;
}

long MemoryFile::append_from(int from, std::size_t count) {
  for (;;) {
    // A null offset makes sendfile read from from's own offset and advance it. A short count is
    // returned as it is.
    ssize_t n = ::sendfile(fd_, from, nullptr, count);
    if (n < 0 && errno == EINTR) continue;
    if (n > 0) size_ += static_cast<std::size_t>(n);
    return static_cast<long>(n);
  }
}

std::string MemoryFile::read_all() const {
  std::string out(size_, '\0');
  // errno is cleared first, so a short read that sets no errno reports EIO.
  errno = 0;
  if (!read_whole(fd_, out.data(), out.size())) throw std::system_error(errno ? errno : EIO, std::generic_category());
  return out;
}

}  // namespace penlume
