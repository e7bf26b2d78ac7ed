/*
 * Opens files for reading and finds folders for writing, either by plain path or confined below a
 * root through open_beneath. With a root, the path is first made relative by rel_below and refused
 * with EINVAL when it lies outside. Each opened descriptor is checked to be a regular file before
 * a ReadableFile takes it.
 */
#include "fileio/file_below.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>

#include "fileio/os_error.h"
#include "main/paths.h"

namespace penlume {
namespace fs = std::filesystem;
namespace {

std::string below(const std::string& path, const std::string& root) {
  std::optional<std::string> rel = rel_below(root, path);
  if (!rel) throw_os_error(EINVAL);
  return *rel;
}

ReadableFile checked(int fd) {
  if (fd < 0) throw_os_error(errno);
  struct stat st {};
  // One errno code covers every refusal: fstat's own error, EISDIR for a folder, or EINVAL for any
  // other non-regular file. The descriptor is closed before the throw.
  int code = ::fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : S_ISREG(st.st_mode) ? 0 : EINVAL;
  if (code != 0) {
    ::close(fd);
    throw_os_error(code);
  }
  return ReadableFile(fd, static_cast<std::uint64_t>(st.st_size));
}

}  // namespace

ReadableFile::~ReadableFile() {
  if (fd_ >= 0) ::close(fd_);
}

ReadableFile open_readable(const std::string& path, const std::string& root) {
  if (has_nul(path)) throw_os_error(EINVAL);
  constexpr int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;
  if (root.empty()) return checked(::open(path.c_str(), flags));
  BeneathRoot at = open_beneath(root, below(path, root), false);
  return checked(::openat(at.dir(), at.name().c_str(), flags | O_NOFOLLOW));
}

BeneathRoot folder_for_writing(const std::string& path, const std::string& root) {
  if (has_nul(path)) throw_os_error(EINVAL);
  if (!root.empty()) return open_beneath(root, below(path, root), true);
  fs::path p(path);
  // A path that ends in a separator or has no folder part is refused.
  if (p.filename().empty() || !p.has_parent_path()) throw_os_error(EINVAL);
  std::error_code ignored;  // a folder that cannot be made shows in the write's own error
  fs::create_directories(p.parent_path(), ignored);
  return open_beneath(p.parent_path().native(), p.filename().native(), false);
}

std::uint64_t stat_mtime_ms(const struct stat& st) {
  if (st.st_mtim.tv_sec < 0) return 0;
  return static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000u +
         static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 1000000u;
}

}  // namespace penlume
