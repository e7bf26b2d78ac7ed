#include "fileio/file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fileio/os_error.h"
#include "main/paths.h"

namespace penlume {
namespace {

void require_regular(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) throw_os_error(EISDIR);
  if (!S_ISREG(st.st_mode)) throw_os_error(EINVAL);
}

}  // namespace

std::string read_regular_file(const std::filesystem::path& path) {
  return read_regular_file(path, UINT64_MAX);
}

std::string read_regular_file(const std::filesystem::path& path, std::uint64_t most) {
  if (has_nul(path.native())) throw_os_error(EINVAL);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) throw_os_error(errno);
  require_regular(st);
  // O_NONBLOCK: should the path be swapped for a FIFO after the check, open still returns.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) throw_os_error(errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  if (::fstat(fd, &st) != 0) throw_os_error(errno);
  require_regular(st);
  if (static_cast<std::uint64_t>(st.st_size) > most) throw_os_error(EFBIG);
  std::string bytes;
  // One spare byte lets the read that meets the end need no growth.
  bytes.resize(static_cast<std::size_t>(st.st_size) + 1);
  std::size_t done = 0;
  for (;;) {
    if (done == bytes.size()) {  // the file grew meanwhile
      if (done > most) throw_os_error(EFBIG);
      bytes.resize(bytes.size() * 2);
    }
    ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_os_error(errno);
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  if (done > most) throw_os_error(EFBIG);
  bytes.resize(done);
  return bytes;
}

void write_all(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_os_error(errno);
    }
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace penlume
