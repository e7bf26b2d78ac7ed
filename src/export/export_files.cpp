#include "export/export_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fileio/file_bytes.h"
#include "fileio/os_error.h"
#include "fileio/write_atomic.h"
#include "main/paths.h"

namespace penlume {
namespace fs = std::filesystem;

std::optional<FileStat> stat_regular(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return FileStat{file_mtime_ms(path), static_cast<std::uint64_t>(st.st_size)};
}

void write_text_file(const fs::path& path, std::string_view bytes) {
  if (has_nul(path.native())) throw_os_error(EINVAL);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) throw_os_error(errno);
  struct Closer {
    int fd;
    ~Closer() {
      if (fd >= 0) ::close(fd);
    }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw_os_error(errno);
  if (!S_ISREG(st.st_mode)) throw_os_error(EINVAL);
  write_all(fd, bytes);
  closer.fd = -1;
  if (::close(fd) != 0) throw_os_error(errno);
}

FileStat write_binary_file(const fs::path& path, std::string_view bytes) {
  if (has_nul(path.native())) throw_os_error(EINVAL);
  std::error_code ignored;  // a folder that cannot be made shows in the write's own error
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), ignored);
  write_atomic(path, bytes);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) throw_os_error(errno);
  return FileStat{file_mtime_ms(path), static_cast<std::uint64_t>(st.st_size)};
}

}  // namespace penlume
