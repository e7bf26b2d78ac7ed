/*
 * Implements the file operations behind the export commands: stat of a regular file, a text write,
 * an atomic binary write, and rooted versions of stat and write. The rooted pair turns the path
 * into a relative one with rel_below and opens its parent through open_beneath. It then works on
 * the final name relative to that directory descriptor, without following symlinks. stat_below
 * sorts each outcome into File, Absent, Taken or Name, so a caller can decide whether to write.
 */
#include "export/export_files.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fileio/beneath_root.h"
#include "fileio/file_bytes.h"
#include "fileio/os_error.h"
#include "fileio/write_atomic.h"
#include "main/paths.h"

namespace penlume {
namespace fs = std::filesystem;
namespace {

std::uint64_t mtime_ms(const struct stat& st) {
  // Times before the epoch count as 0 instead of wrapping the unsigned result; 1700000000 s and
  // 250000000 ns give 1700000000250.
  if (st.st_mtim.tv_sec < 0) return 0;
  return static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000u +
         static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 1000000u;
}

// A new file must be read later by its whole path; its temporary's name is short whatever its own.
bool name_fits(const std::string& path, const std::string& name) {
  return name.size() <= NAME_MAX && path.size() < PATH_MAX;
}

BelowRoot kind_only(BelowRoot::Kind kind) { return {kind, {0, 0}}; }

}  // namespace

std::optional<FileStat> stat_regular(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return FileStat{file_mtime_ms(path), static_cast<std::uint64_t>(st.st_size)};
}

void write_text_file(const fs::path& path, std::string_view bytes) {
  if (has_nul(path.native())) throw_os_error(EINVAL);
  // O_NONBLOCK keeps open from waiting for a reader on a FIFO; the fstat below then refuses
  // anything but a regular file with EINVAL.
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
  // Disarms the guard so the descriptor is closed exactly once, here, where a close failure can
  // still be reported.
  closer.fd = -1;
  if (::close(fd) != 0) throw_os_error(errno);
}

FileStat write_binary_file(const fs::path& path, const SourceBytes& bytes) {
  if (has_nul(path.native())) throw_os_error(EINVAL);
  std::error_code ignored;  // a folder that cannot be made shows in the write's own error
  // Missing parent folders are created first, so a path into a new folder can be written.
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), ignored);
  write_atomic(path, bytes);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) throw_os_error(errno);
  return FileStat{file_mtime_ms(path), static_cast<std::uint64_t>(st.st_size)};
}

BelowRoot stat_below(const std::string& root, const std::string& path) {
  using Kind = BelowRoot::Kind;
  if (has_nul(path)) return kind_only(Kind::Name);
  std::optional<std::string> rel = rel_below(root, path);
  if (!rel) throw_os_error(EINVAL);
  try {
    BeneathRoot at = open_beneath(root, *rel, false);
    struct stat st {};
    // AT_SYMLINK_NOFOLLOW makes a symlink at the final name report as non-regular, so it counts as
    // Taken.
    if (::fstatat(at.dir(), at.name().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENAMETOOLONG) return kind_only(Kind::Name);
      // Unreadable: the write itself will tell why.
      if (errno != ENOENT) return kind_only(Kind::Absent);
      // A missing file is Absent only when its name and whole path fit the system limits;
      // otherwise it is refused as Name.
      return kind_only(name_fits(path, at.name()) ? Kind::Absent : Kind::Name);
    }
    if (!S_ISREG(st.st_mode)) return kind_only(Kind::Taken);
    return {Kind::File, {mtime_ms(st), static_cast<std::uint64_t>(st.st_size)}};
  } catch (const std::system_error& e) {
    switch (e.code().value()) {
      case ENOENT: return kind_only(Kind::Absent);
      // A path component that is a file, or a symlink loop, makes the path unusable, so it counts
      // as Taken.
      case ENOTDIR: case ELOOP: return kind_only(Kind::Taken);
      case ENAMETOOLONG: return kind_only(Kind::Name);
      // EINVAL propagates as an error; every other failure maps to a kind.
      case EINVAL: throw;
      default: return kind_only(Kind::Absent);
    }
  }
}

FileStat write_binary_below(const std::string& root, const std::string& path, const SourceBytes& bytes) {
  if (has_nul(path)) throw_os_error(EINVAL);
  std::optional<std::string> rel = rel_below(root, path);
  if (!rel) throw_os_error(EINVAL);
  BeneathRoot at = open_beneath(root, *rel, true);
  write_atomic_at(at.dir(), at.name(), bytes);
  struct stat st {};
  if (::fstatat(at.dir(), at.name().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) throw_os_error(errno);
  return FileStat{mtime_ms(st), static_cast<std::uint64_t>(st.st_size)};
}

}  // namespace penlume
