/*
 * Copies one regular file into a newly created file and never overwrites an existing one.
 * copy_to_new_file() checks the source type, then creates the target with O_EXCL under names from
 * next_name() until one is free. It copies with copy_file_range, falling back to read and write.
 * Any failure after creation unlinks the partial target before the exception goes on.
 */
#include "workspace/file_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "fileio/file_bytes.h"
#include "fileio/os_error.h"

namespace penlume {
namespace {

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

void copy_by_read(int in, int out) {
  std::vector<char> buf(1 << 20);
  for (;;) {
    ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_os_error(errno);
    }
    if (n == 0) return;
    write_all(out, std::string_view(buf.data(), static_cast<std::size_t>(n)));
  }
}

// The kernel copies within the file system (and shares blocks where it can), as cp does.
void copy_bytes(int in, int out) {
  bool copied_any = false;
  for (;;) {
    ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
    if (n > 0) {
      copied_any = true;
      continue;
    }
    if (n == 0) return;
    if (errno == EINTR) continue;
    // These errors mean this pair of files cannot use copy_file_range; once a byte has been
    // copied, any error is thrown instead.
    if (!copied_any && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
      copy_by_read(in, out);
      return;
    }
    throw_os_error(errno);
  }
}

}  // namespace

std::string copy_to_new_file(const std::string& from, const std::function<std::string()>& next_name) {
  Fd in{::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  if (in.fd < 0) throw_os_error(errno);
  struct stat st {};
  if (::fstat(in.fd, &st) != 0) throw_os_error(errno);
  if (S_ISDIR(st.st_mode)) throw_os_error(EISDIR);
  if (!S_ISREG(st.st_mode)) throw_os_error(EINVAL);
  for (;;) {
    std::string to = next_name();
    // The copy takes the source's permission bits, still reduced by the umask.
    Fd out{::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 0777)};
    if (out.fd < 0) {
      if (errno == EEXIST) continue;
      throw_os_error(errno);
    }
    try {
      copy_bytes(in.fd, out.fd);
      if (::close(out.fd) != 0) {
        // The descriptor is gone even when close fails, so it is marked first so the destructor
        // does not close it again.
        out.fd = -1;
        throw_os_error(errno);
      }
      out.fd = -1;
    } catch (...) {
      ::unlink(to.c_str());
      throw;
    }
    return to;
  }
}

}  // namespace penlume
