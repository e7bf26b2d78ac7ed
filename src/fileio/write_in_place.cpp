#include "fileio/write_in_place.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "fileio/file_bytes.h"
#include "fileio/os_error.h"

namespace penlume {
namespace {

struct Closer {
  int fd;
  ~Closer() {
    if (fd >= 0) ::close(fd);
  }
};

// Claims the blocks for `length` bytes. KEEP_SIZE leaves the file's bytes and size as
// they are; where the file system lacks it, posix_fallocate may grow the file, and a
// failure puts the old size back.
void reserve(int fd, off_t old_size, off_t length) {
  if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, length) == 0) return;
  if (errno != EOPNOTSUPP && errno != ENOSYS) throw_os_error(errno);
  int code = ::posix_fallocate(fd, 0, length);
  if (code == 0) return;
  (void)::ftruncate(fd, old_size);
  throw_os_error(code);
}

}  // namespace

void write_in_place(const std::filesystem::path& target, std::string_view bytes) {
  // O_NONBLOCK: a FIFO put in the file's place cannot hold the open.
  Closer fd{::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)};
  if (fd.fd < 0) throw_os_error(errno);
  struct stat st {};
  if (::fstat(fd.fd, &st) != 0) throw_os_error(errno);
  if (!S_ISREG(st.st_mode)) throw_os_error(EINVAL);
  const auto length = static_cast<off_t>(bytes.size());
  if (length > 0 || st.st_size > 0) reserve(fd.fd, st.st_size, std::max(st.st_size, length));
  write_all(fd.fd, bytes);
  if (length < st.st_size && ::ftruncate(fd.fd, length) != 0) throw_os_error(errno);
  if (::fsync(fd.fd) != 0) throw_os_error(errno);
  int raw = fd.fd;
  fd.fd = -1;
  if (::close(raw) != 0 && errno != EINTR) throw_os_error(errno);
}

}  // namespace penlume
